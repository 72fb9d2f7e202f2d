// The settings sheet: categories, one control for every setting a user sets, shortcut
// capture, the clips folder, devices and games. In the mock-up the record lives in memory;
// with the bridge's backend every change is written whole by the bridge's queue.
import {
  defineSheet,
  sheetElement,
  sheetHead,
  interceptKeys,
  slideIndicator,
  enhanceSelects,
  bindRanges,
  bindChoices,
  setChoice,
  setTheme,
  setLanguage,
  applyI18n,
  emit,
  on,
  esc,
  icon,
  sw,
  select,
  t,
  toast,
  fmtNum,
  DEV_APP,
  DISCORD,
  BUILD,
} from "../shared/index.js";
import { correction } from "./corrections.js";
import { updateCardHtml, wireUpdates } from "./updates.js";
import { accountCardHtml, wireAccount } from "./account.js";

// The settings record's defaults: the mock-up's record.
const DEFAULTS = {
  version: 3,
  general: { autostart: true },
  buffer: { enabled: true, always: false, seconds: 60, keep_after_seconds: 0, location: "ram", max_ram_mib: 512 },
  video: {
    capture: "game_window", capture_backend: "auto", monitor: null, profile: "balanced", resolution: "1080p",
    fps: 60, bitrate_kbps: 20000, max_bitrate_kbps: 30000, encoder: "auto", keyframe_interval_secs: 1,
    gpu_priority: "normal", capture_rate: "target",
  },
  audio: {
    system_audio: true, game_audio_only: false, microphone: true, microphone_device: null, separate_tracks: false,
    bitrate_kbps: 160, system_volume: 100, microphone_volume: 100,
  },
  hotkeys: { save_clip: "Alt+F10", toggle_recording: "Alt+F9", mark_moment: "Alt+M" },
  games: { auto_buffer_on_game: true, detect_fullscreen: true, custom: [], disabled: [], stop_after_seconds: 10 },
  storage: { clips_dir: null, cleanup: { mode: "above_gb", value: 200 }, export_while_gaming: false },
  updates: { auto: true },
  discord: { presence: true },
  ui: { theme: "dark", language: "en", reduce_effects: false, welcome_done: false },
  overlay: { enabled: true, sound: true, corner: "top-center" },
};

const CATEGORIES = [
  ["general", "settings"],
  ["buffer", "clock"],
  ["video", "video"],
  ["audio", "mic"],
  ["hotkeys", "keyboard"],
  ["games", "game"],
  ["storage", "disk"],
  ["appearance", "palette"],
  ["updates", "download"],
  ["account", "user"],
  ["about", "info"],
];

const LOOK_KEY = "nurvo-look";

// What the recorder keeps (anything else it corrects): the replay buffer's length from 15 to
// 120 s in steps of 5, and recording on after a save for 0, 5 or 10 s.
const BUFFER_SECONDS = { min: 15, max: 120, step: 5 };
const KEEP_AFTER_SECONDS = [0, 5, 10];

let record = structuredClone(DEFAULTS);
let backend = null; // the bridge's settings backend
let hotkeyBackend = null;
let capture = null; // { path, button } while a shortcut is being picked
let category = "general";
// The clips folder in effect as the last listing named it: the folder shown when the settings
// name none (the default), since only the core knows where that is on this system.
let listedDir = null;
let storageAsks = 0; // numbers the listing asks of the storage section: only the last is drawn

const opts = (values, prefix) => values.map((v) => ({ value: v, label: t(`${prefix}.${v}`) }));
const nums = (values, unit) => values.map((v) => ({ value: v, label: `${fmtNum(v)}${unit}` }));

function getPath(object, path) {
  return path.split(".").reduce((o, k) => (o == null ? undefined : o[k]), object);
}

function setPath(object, path, value) {
  const keys = path.split(".");
  const last = keys.pop();
  const parent = keys.reduce((o, k) => o[k], object);
  parent[last] = value;
}

function row(titleKey, noteKey, control, extra = "") {
  return `<div class="row"${extra}><div class="row-label"><span class="row-title" data-i18n="${titleKey}"></span>${
    noteKey ? `<span class="row-note" data-i18n="${noteKey}"></span>` : ""
  }</div><div class="row-control">${control}</div></div>`;
}

const swRow = (path, titleKey, noteKey) => row(titleKey, noteKey, sw({ "data-key": path }));
const selRow = (path, titleKey, options, noteKey) => row(titleKey, noteKey, select({ "data-key": path }, options));
const group = (titleKey, rows, footKey) =>
  `<div class="group">${titleKey ? `<h3 class="group-title" data-i18n="${titleKey}"></h3>` : ""}<div class="group-card">${rows.join(
    "",
  )}</div>${footKey ? `<p class="group-foot" data-i18n="${footKey}"></p>` : ""}</div>`;

function hotkeyRow(path, titleKey) {
  return row(
    titleKey,
    null,
    `<button type="button" class="hotkey" data-hotkey="${path}"><span class="keys"></span><span class="hotkey-hint" data-i18n="settings.hotkeys.change"></span></button><span class="hotkey-msg" data-hotkey-msg="${path}" role="status"></span>`,
  );
}

function sections() {
  return {
    general: [
      group("settings.general.title", [
        swRow("general.autostart", "settings.autostart", "settings.autostart.note"),
        selRow("ui.language", "settings.language", [
          { value: "en", label: "English" },
          { value: "es", label: "Español" },
        ]),
        // Without the program's Discord application id there is no presence to show.
        ...(DISCORD ? [swRow("discord.presence", "settings.discord", "settings.discord.note")] : []),
      ]),
    ],
    buffer: [
      `<div class="buffer-big"><span class="buffer-number" id="buffer-number"></span><span class="buffer-unit" data-i18n="settings.buffer.seconds"></span></div>
<input type="range" class="buffer-range" data-key="buffer.seconds" min="${BUFFER_SECONDS.min}" max="${BUFFER_SECONDS.max}" step="${BUFFER_SECONDS.step}" data-out="buffer-number" list="buffer-ticks" aria-label="${esc(t("settings.buffer.length"))}">
<datalist id="buffer-ticks">${[15, 30, 60, 90, 120].map((v) => `<option value="${v}"></option>`).join("")}</datalist>
<p class="buffer-estimate" id="buffer-estimate"></p>`,
      group("settings.buffer.title", [
        swRow("buffer.enabled", "settings.buffer.enabled", "settings.buffer.enabled.note"),
        swRow("buffer.always", "settings.buffer.always", "settings.buffer.always.note"),
        selRow("buffer.location", "settings.buffer.location", opts(["ram", "disk"], "settings.buffer.location")),
        selRow("buffer.max_ram_mib", "settings.buffer.ram", nums([256, 512, 1024, 2048, 4096], " MiB")),
        selRow("buffer.keep_after_seconds", "settings.buffer.keepAfter", nums(KEEP_AFTER_SECONDS, " s")),
      ]),
    ],
    video: [
      `<div class="presets quality-cards choices-like" data-key-cards="video.profile">${["performance", "balanced", "maximum", "custom"]
        .map(
          (p) =>
            `<button type="button" class="preset quality-card" data-value="${p}"><span class="bars bars-${p}"><i></i><i></i><i></i></span><strong data-i18n="settings.video.profile.${p}"></strong><span class="row-note" data-i18n="settings.video.spec.${p}"></span></button>`,
        )
        .join("")}</div>`,
      group("settings.video.title", [
        selRow("video.capture", "settings.video.capture", opts(["game_window", "monitor"], "settings.video.capture")),
        selRow("video.monitor", "settings.video.monitor", [{ value: "", label: t("settings.auto") }]),
        selRow("video.resolution", "settings.video.resolution", ["720p", "1080p", "1440p", "2160p", "native"].map((v) => ({ value: v, label: v === "native" ? t("settings.video.native") : v }))),
        selRow("video.fps", "settings.video.fps", nums([30, 60, 120], " fps")),
        selRow("video.bitrate_kbps", "settings.video.bitrate", nums([8000, 12000, 20000, 30000, 50000], " kb/s")),
        selRow("video.max_bitrate_kbps", "settings.video.maxBitrate", nums([12000, 20000, 30000, 45000, 75000], " kb/s")),
        selRow("video.encoder", "settings.video.encoder", opts(["auto", "nvenc", "amf", "qsv", "media_foundation"], "settings.video.encoder")),
        selRow("video.keyframe_interval_secs", "settings.video.keyframe", nums([1, 2, 3, 4], " s")),
        selRow("video.gpu_priority", "settings.video.gpuPriority", opts(["normal", "high"], "settings.video.gpuPriority")),
        selRow("video.capture_backend", "settings.video.backend", opts(["auto", "wgc", "dxgi"], "settings.video.backend")),
        selRow("video.capture_rate", "settings.video.rate", opts(["target", "double", "system"], "settings.video.rate")),
      ]),
    ],
    audio: [
      group("settings.audio.title", [
        swRow("audio.system_audio", "settings.audio.system"),
        swRow("audio.game_audio_only", "settings.audio.gameOnly", "settings.audio.gameOnly.note"),
        row("settings.audio.systemVolume", null, `<input type="range" data-key="audio.system_volume" min="0" max="200" step="5" data-out="vol-system"><output id="vol-system"></output>`),
        swRow("audio.microphone", "settings.audio.mic"),
        selRow("audio.microphone_device", "settings.audio.device", [{ value: "", label: t("settings.audio.defaultDevice") }]),
        row("settings.audio.micVolume", null, `<input type="range" data-key="audio.microphone_volume" min="0" max="200" step="5" data-out="vol-mic"><output id="vol-mic"></output>`),
        swRow("audio.separate_tracks", "settings.audio.separate", "settings.audio.separate.note"),
        selRow("audio.bitrate_kbps", "settings.audio.bitrate", nums([96, 128, 160, 192, 256, 320], " kb/s")),
      ]),
    ],
    hotkeys: [
      group(
        "settings.hotkeys.title",
        [
          hotkeyRow("hotkeys.save_clip", "settings.hotkeys.save"),
          hotkeyRow("hotkeys.toggle_recording", "settings.hotkeys.record"),
          // Only the development flavour registers the mark shortcut.
          ...(DEV_APP ? [hotkeyRow("hotkeys.mark_moment", "settings.hotkeys.mark")] : []),
        ],
        "settings.hotkeys.foot",
      ),
    ],
    games: [
      `<div class="card game-now is-idle" id="game-now">${icon("game")}<div><strong data-i18n="settings.games.now"></strong><p class="row-note" id="game-now-text" data-i18n="settings.games.none"></p></div></div>`,
      group("settings.games.title", [
        swRow("games.auto_buffer_on_game", "settings.games.auto", "settings.games.auto.note"),
        swRow("games.detect_fullscreen", "settings.games.fullscreen", "settings.games.fullscreen.note"),
        selRow("games.stop_after_seconds", "settings.games.stopAfter", nums([0, 5, 10, 30, 60], " s")),
      ]),
      `<div class="group"><h3 class="group-title" data-i18n="settings.games.list"></h3><div class="group-card games-list" id="games-list" data-key-list="games.custom"></div>
<div class="games-add"><select class="select" id="games-add-pick"></select><button type="button" class="btn" id="games-add">${icon("sparkle")}<span data-i18n="settings.games.add"></span></button></div></div>`,
      `<div class="group"><h3 class="group-title" data-i18n="settings.games.ignored"></h3><div class="group-card games-list" id="games-disabled" data-key-list="games.disabled"></div></div>`,
    ],
    storage: [
      group("settings.storage.title", [
        row("settings.storage.folder", null, `<span class="folder-path selectable" id="folder-path"></span><button type="button" class="btn" id="folder-change" data-key-button="storage.clips_dir">${icon("folder")}<span data-i18n="settings.storage.change"></span></button><button type="button" class="btn btn-ghost" id="folder-open" data-i18n="settings.storage.open"></button>`),
        selRow("storage.cleanup.mode", "settings.storage.cleanup", opts(["never", "older_than_days", "above_gb"], "settings.storage.cleanup")),
        row("settings.storage.cleanupValue", null, `<input type="number" class="field" min="1" max="100000" data-key="storage.cleanup.value">`),
        swRow("storage.export_while_gaming", "settings.storage.exportGaming", "settings.storage.exportGaming.note"),
      ]),
      `<div class="group storage-meter" hidden><h3 class="group-title" data-i18n="settings.storage.meter"></h3><div class="meter"><span class="meter-clips"></span><span class="meter-sessions"></span></div>
<div class="meter-legend"><span class="legend-clips"></span><span class="legend-sessions"></span></div></div>`,
    ],
    appearance: [
      `<div class="presets theme-cards" data-key-cards="ui.theme">${["dark", "light", "system"]
        .map(
          (v) =>
            `<button type="button" class="preset theme-card" data-value="${v}"><span class="swatches"><i class="swatch sw-${v}-a"></i><i class="swatch sw-${v}-b"></i><i class="swatch sw-${v}-c"></i></span><strong data-i18n="settings.theme.${v}"></strong></button>`,
        )
        .join("")}</div>`,
      group("settings.appearance.title", [
        swRow("ui.reduce_effects", "settings.reduceEffects", "settings.reduceEffects.note"),
        ...(DEV_APP ? [row("settings.mascot", "settings.mascot.note", sw({ "data-look": "mascot" }))] : []),
      ]),
      group("settings.overlay.title", [
        swRow("overlay.enabled", "settings.overlay.enabled"),
        swRow("overlay.sound", "settings.overlay.sound"),
        selRow("overlay.corner", "settings.overlay.corner", opts(["top-center", "top-left", "top-right", "bottom-left", "bottom-right"], "settings.overlay.corner")),
        row("settings.overlay.test", null, `<button type="button" class="btn" id="overlay-test" data-i18n="settings.overlay.testButton"></button>`),
      ]),
    ],
    updates: [updateCardHtml(), group("settings.updates.title", [swRow("updates.auto", "settings.updates.auto", "settings.updates.auto.note")])],
    account: [accountCardHtml()],
    about: [
      `<div class="card about-card"><span class="brand-mark" aria-hidden="true"></span><div><strong>${esc(BUILD.name ?? "Nurvo")}</strong><p class="row-note">${esc(t("settings.about.version", { v: BUILD.version ?? "" }))}</p></div></div>`,
      group("settings.about.title", [
        row("settings.about.welcome", null, `<button type="button" class="btn" data-sheet="welcome" data-i18n="settings.about.seeWelcome"></button>`),
        ...(DISCORD ? [row("settings.about.community", null, `<button type="button" class="btn" id="about-feedback" data-i18n="nav.feedback"></button>`)] : []),
      ]),
    ],
  };
}

function html() {
  const parts = sections();
  return `${sheetHead(t("settings.title"), "")}<span class="sheet-saved" id="settings-saved" aria-live="polite"></span>
<nav class="catbar" role="tablist"><span class="cat-indicator" aria-hidden="true"></span>${CATEGORIES.map(
    ([id, i]) =>
      `<button type="button" class="cat-tab" role="tab" data-cat="${id}" aria-selected="false" data-i18n-attr="aria-label:settings.cat.${id};title:settings.cat.${id}">${icon(i)}<span class="cat-label" data-i18n="settings.cat.${id}"></span></button>`,
  ).join("")}</nav>
<div class="sheet-body"><p class="settings-warnings" id="settings-warnings" hidden></p>${CATEGORIES.map(
    ([id]) => `<section class="cat-section" data-section="${id}" hidden>${parts[id].join("")}</section>`,
  ).join("")}</div>`;
}

function lookOptions() {
  try {
    const value = JSON.parse(localStorage.getItem(LOOK_KEY) ?? "{}");
    return value && typeof value === "object" ? value : {};
  } catch {
    return {};
  }
}

function setLook(name, value) {
  const look = { ...lookOptions(), [name]: value };
  try {
    localStorage.setItem(LOOK_KEY, JSON.stringify(look));
  } catch {
    // The option lasts for this page only.
  }
}

function showCategory(el, id) {
  const known = CATEGORIES.some(([c]) => c === id);
  category = known ? id : "general";
  for (const tab of el.querySelectorAll(".cat-tab")) tab.setAttribute("aria-selected", String(tab.dataset.cat === category));
  for (const section of el.querySelectorAll(".cat-section")) section.hidden = section.dataset.section !== category;
  el.dataset.cat = category;
  el.querySelector("#settings-warnings").hidden = true; // it told of the category left
  fitTabs(el);
}

// Every tab keeps its name (the bar wraps where the names take more than one line); a narrow
// window shows icons only, in one row scrolled to the chosen tab.
function fitTabs(el) {
  const bar = el?.querySelector(".catbar");
  if (!bar || el.hidden) return;
  const tab = bar.querySelector(`.cat-tab[data-cat="${category}"]`);
  if (bar.scrollWidth > bar.clientWidth) tab?.scrollIntoView({ block: "nearest", inline: "nearest" });
  slideIndicator(bar, bar.querySelector(".cat-indicator"), tab);
}

function estimateText() {
  const seconds = record.buffer.seconds;
  const mib = Math.round(((record.video.bitrate_kbps + record.audio.bitrate_kbps) * seconds) / 8 / 1024);
  return t("settings.buffer.estimate", { mib: fmtNum(mib) });
}

// Shows the record in every control.
function fill(el) {
  if (!el) return;
  for (const input of el.querySelectorAll("[data-key]")) {
    const value = getPath(record, input.dataset.key);
    if (input.type === "checkbox") input.checked = value === true;
    else if (input.tagName === "SELECT") {
      const wanted = value == null ? "" : String(value);
      if (![...input.options].some((o) => o.value === wanted)) input.add(new Option(wanted, wanted));
      input.value = wanted;
      input.dispatchEvent(new Event("change"));
    } else input.value = value ?? "";
  }
  for (const group_ of el.querySelectorAll("[data-key-cards]")) setChoice(group_, String(getPath(record, group_.dataset.keyCards)));
  for (const button of el.querySelectorAll("[data-hotkey]")) drawKeys(button, getPath(record, button.dataset.hotkey));
  const look = el.querySelector('[data-look="mascot"]');
  if (look) look.checked = lookOptions().mascot === true;
  el.querySelector("#folder-path").textContent = folderText();
  el.querySelector("#buffer-estimate").textContent = estimateText();
  el.querySelector("#buffer-number").textContent = String(record.buffer.seconds);
  drawGames(el);
  for (const input of el.querySelectorAll('input[type="range"]')) input.dispatchEvent(new Event("input"));
}

function drawKeys(button, text) {
  const keys = button.querySelector(".keys");
  keys.innerHTML = text
    ? String(text)
        .split("+")
        .map((k) => `<span class="kbd">${esc(k)}</span>`)
        .join('<span class="plus">+</span>')
    : `<span class="row-note">${esc(t("settings.hotkeys.none"))}</span>`;
}

function drawGames(el) {
  const list = el.querySelector("#games-list");
  list.innerHTML = record.games.custom.length
    ? record.games.custom
        .map(
          (g, i) =>
            `<div class="row game-row is-custom">${icon("game")}<div class="row-label"><span class="row-title">${esc(g.name)}</span><span class="row-note">${esc(g.exe)}</span></div><span class="soon" data-i18n="settings.games.custom"></span><button type="button" class="btn btn-icon btn-ghost" data-remove-game="${i}" aria-label="${esc(t("common.delete"))}">${icon("x")}</button></div>`,
        )
        .join("")
    : `<p class="row row-note" data-i18n="settings.games.empty"></p>`;
  const ignored = el.querySelector("#games-disabled");
  ignored.innerHTML = record.games.disabled.length
    ? record.games.disabled
        .map(
          (exe, i) =>
            `<div class="row game-row"><div class="row-label"><span class="row-title">${esc(exe)}</span></div><button type="button" class="btn btn-icon btn-ghost" data-unignore="${i}" aria-label="${esc(t("common.delete"))}">${icon("x")}</button></div>`,
        )
        .join("")
    : `<p class="row row-note" data-i18n="settings.games.noneIgnored"></p>`;
  applyI18n(list);
  applyI18n(ignored);
}

// The control of a setting, and where its correction stands: under the row's title, or right
// after a control outside the rows.
function fixPlace(el, path) {
  const control = el.querySelector(`[data-key="${path}"], [data-hotkey="${path}"]`);
  if (!control) return null;
  return control.closest(".row")?.querySelector(".row-label") ?? control.parentElement;
}

function saved(warnings = []) {
  const el = sheetElement("settings");
  if (!el) return;
  el.querySelector("#settings-saved").textContent = t("settings.saved");
  for (const old of el.querySelectorAll(".setting-fix")) old.remove();
  const others = [];
  for (const warning of warnings) {
    const { path, text } = correction(warning);
    const place = path && fixPlace(el, path);
    if (!place) {
      others.push(text);
      continue;
    }
    const note = document.createElement("span");
    note.className = "setting-fix";
    note.setAttribute("role", "status");
    note.dataset.fixFor = path;
    note.textContent = text;
    const control = el.querySelector(`[data-key="${path}"]`);
    if (place === control?.parentElement && !control.closest(".row")) control.after(note);
    else place.append(note);
  }
  const box = el.querySelector("#settings-warnings");
  box.hidden = others.length === 0;
  box.textContent = others.join(" · ");
}

// Takes a stored record: shows it and tells the others what they follow.
function adopt(next, warnings) {
  if (!next || typeof next !== "object") return;
  const storageBefore = JSON.stringify([record.storage.clips_dir ?? null, record.storage.cleanup]);
  record = structuredClone(next);
  if (JSON.stringify([record.storage.clips_dir ?? null, record.storage.cleanup]) !== storageBefore) {
    // Another folder holds other clips (and the default folder is named anew); another limit
    // scales the meter anew.
    if (!record.storage.clips_dir) listedDir = null;
    const el = sheetElement("settings");
    if (el && !el.hidden) fillStorage(el);
  }
  fill(sheetElement("settings"));
  emit("settings:buffer-seconds", record.buffer.seconds);
  if (warnings) saved(warnings);
}

// One change of one setting; with the bridge it goes through its whole-record queue.
function write(path, value) {
  if (path === "ui.theme") setTheme(value);
  if (!backend) {
    const next = structuredClone(record);
    setPath(next, path, value);
    adopt(next, []);
    if (path === "ui.reduce_effects") document.documentElement.classList.toggle("calm", value === true);
    if (path === "ui.language") setLanguage(value);
    return Promise.resolve();
  }
  return backend
    .change((c) => setPath(c, path, value))
    .then(({ record: stored, warnings }) => adopt(stored, warnings))
    .catch((error) => {
      toast(error.message, { warning: true });
      fill(sheetElement("settings"));
    });
}

function writeList(path, mutate) {
  if (!backend) {
    const next = structuredClone(record);
    mutate(getPath(next, path));
    adopt(next, []);
    return;
  }
  backend
    .change((c) => mutate(getPath(c, path)))
    .then(({ record: stored, warnings }) => adopt(stored, warnings))
    .catch((error) => toast(error.message, { warning: true }));
}

const NUMERIC = /^(buffer\.(seconds|keep_after_seconds|max_ram_mib)|video\.(fps|bitrate_kbps|max_bitrate_kbps|keyframe_interval_secs)|audio\.(bitrate_kbps|system_volume|microphone_volume)|games\.stop_after_seconds|storage\.cleanup\.value)$/;
const NULLABLE = /^(video\.monitor|audio\.microphone_device)$/;

function valueOf(input) {
  const path = input.dataset.key;
  if (input.type === "checkbox") return input.checked;
  if (NULLABLE.test(path) && input.value === "") return null;
  if (NUMERIC.test(path)) return Number(input.value);
  return input.value;
}

// Shortcut capture: the core's hotkeys are off while the user picks a new one.
const MODIFIERS = { Control: "Ctrl", Alt: "Alt", Shift: "Shift", Meta: "Win", OS: "Win" };
const KEY_NAMES = {
  " ": "Space", Escape: "Esc", ArrowLeft: "Left", ArrowRight: "Right", ArrowUp: "Up", ArrowDown: "Down",
  PrintScreen: "PrintScreen", ScrollLock: "ScrollLock", Pause: "Pause", Insert: "Insert", Delete: "Delete",
  Home: "Home", End: "End", PageUp: "PageUp", PageDown: "PageDown", Enter: "Enter", Tab: "Tab", Backspace: "Backspace",
};

function keyName(event) {
  if (/^Key[A-Z]$/.test(event.code)) return event.code.slice(3);
  if (/^Digit[0-9]$/.test(event.code)) return event.code.slice(5);
  if (/^Numpad[0-9]$/.test(event.code)) return `Num${event.code.slice(6)}`;
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(event.key)) return event.key;
  return KEY_NAMES[event.key] ?? null;
}

function combination(event) {
  const mods = [];
  if (event.ctrlKey) mods.push("Ctrl");
  if (event.altKey) mods.push("Alt");
  if (event.shiftKey) mods.push("Shift");
  if (event.metaKey) mods.push("Win");
  return mods;
}

function message(path, text) {
  const el = sheetElement("settings")?.querySelector(`[data-hotkey-msg="${path}"]`);
  if (el) el.textContent = text;
}

function startCapture(button) {
  if (capture) endCapture();
  capture = { path: button.dataset.hotkey, button };
  button.classList.add("is-listening");
  message(capture.path, t("settings.hotkeys.listening"));
  hotkeyBackend?.pause(true).catch(() => {});
  interceptKeys(onCaptureKey);
}

function endCapture() {
  if (!capture) return;
  const { path, button } = capture;
  capture = null;
  interceptKeys(null);
  button.classList.remove("is-listening", "is-held");
  message(path, "");
  hotkeyBackend?.pause(false).catch(() => {});
}

function onCaptureKey(event) {
  if (!capture || event.type !== "keydown") return false;
  event.preventDefault();
  event.stopPropagation();
  const mods = combination(event);
  if (event.key === "Escape" && mods.length === 0) {
    endCapture();
    return true;
  }
  if (event.key in MODIFIERS) {
    capture.button.classList.add("is-held");
    drawKeys(capture.button, mods.join("+"));
    return true;
  }
  const key = keyName(event);
  if (!key) return true;
  const text = [...mods, key].join("+");
  const { path, button } = capture;
  drawKeys(button, text);
  if (!hotkeyBackend) {
    write(path, text).then(endCapture); // the mock-up only shows it
    return true;
  }
  hotkeyBackend.check(text).then(
    (canonical) => {
      if (capture?.path !== path) return;
      write(path, canonical).then(endCapture);
    },
    (error) => {
      if (capture?.path !== path) return;
      const code = error.message.replace(/^"|"$/g, "");
      const known = ["no_key", "unknown", "multiple_keys", "needs_modifier", "reserved"].includes(code);
      message(path, t(`settings.hotkeys.error.${known ? code : "other"}`, { code }));
      button.classList.remove("is-held");
    },
  );
  return true;
}

async function fillDevices(el) {
  if (!backend) return;
  const device = el.querySelector('[data-key="audio.microphone_device"]');
  const monitor = el.querySelector('[data-key="video.monitor"]');
  const [devices, monitors] = await Promise.all([backend.audioDevices().catch(() => []), backend.monitors().catch(() => [])]);
  for (const d of devices ?? []) if (![...device.options].some((o) => o.value === d.id)) device.add(new Option(d.name, d.id));
  for (const m of monitors ?? []) {
    if (![...monitor.options].some((o) => o.value === m.id)) monitor.add(new Option(`${m.id} · ${m.width}×${m.height} · ${m.refresh_hz} Hz`, m.id));
  }
  fill(el);
  // The custom quality card names the rate of the monitor captured: the chosen one, else the
  // primary.
  const captured = (monitors ?? []).find((m) => m.id === record.video.monitor) ?? (monitors ?? []).find((m) => m.primary);
  setQualityHz(captured?.refresh_hz);
}

function sizeText(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1024 ** 3) return `${fmtNum(b / 1024 ** 3, { maximumFractionDigits: 1 })} GB`;
  return `${fmtNum(Math.round(b / 1024 ** 2))} MB`;
}

function folderText() {
  if (record.storage.clips_dir) return record.storage.clips_dir;
  return listedDir ? t("settings.storage.defaultFolder", { dir: listedDir }) : t("settings.storage.defaultFolderUnknown");
}

// The size limit of the clean-up, in bytes, when it has one.
function sizeLimit() {
  const cleanup = record.storage.cleanup;
  const gb = Number(cleanup?.value);
  return cleanup?.mode === "above_gb" && gb > 0 ? gb * 1024 ** 3 : null;
}

// The storage meter: the clips' and the sessions' sizes from the library listing (of the folder
// in effect, asked afresh each time the section is drawn or the folder changes). Against the
// clean-up's size limit when there is one, else as shares of their sum. Nothing supplies the
// disk's size or free space, so neither is shown; without a listing the meter stays hidden.
async function fillStorage(el) {
  if (!el) return;
  const meter = el.querySelector(".storage-meter");
  const ask = ++storageAsks;
  const listing = backend?.libraryListing ? await backend.libraryListing().catch(() => null) : null;
  if (ask !== storageAsks) return;
  if (typeof listing?.dir === "string" && listing.dir) {
    listedDir = listing.dir;
    el.querySelector("#folder-path").textContent = folderText();
  }
  if (!Array.isArray(listing?.clips)) {
    meter.hidden = true;
    return;
  }
  let clips = 0;
  let sessions = 0;
  for (const clip of listing.clips) {
    const bytes = Number(clip.bytes) || 0;
    if (clip.kind === "session") sessions += bytes;
    else clips += bytes;
  }
  const limit = sizeLimit();
  const whole = limit ?? clips + sessions;
  const share = (bytes) => `${whole ? Math.min(100, (100 * bytes) / whole) : 0}%`;
  meter.querySelector(".meter-clips").style.width = share(clips);
  meter.querySelector(".meter-sessions").style.width = share(sessions);
  meter.querySelector(".legend-clips").textContent = t("settings.storage.legendClips", { size: sizeText(clips) });
  meter.querySelector(".legend-sessions").textContent = t("settings.storage.legendSessions", { size: sizeText(sessions) });
  meter.querySelector(".legend-limit")?.remove();
  if (limit) {
    const note = document.createElement("span");
    note.className = "legend-limit";
    note.textContent = t("settings.storage.legendLimit", { size: sizeText(limit) });
    meter.querySelector(".meter-legend").append(note);
  }
  meter.hidden = false;
}

async function fillRunningApps(el) {
  const pick = el.querySelector("#games-add-pick");
  const apps = backend ? await backend.runningApps().catch(() => []) : [{ exe: "C:\\Games\\Example\\example.exe", title: "Example Game" }];
  pick.innerHTML = (apps ?? [])
    .map((a) => `<option value="${esc(a.exe)}" data-title="${esc(a.title)}">${esc(a.title || a.exe)}</option>`)
    .join("");
  delete pick.dataset.enhanced;
  pick.nextElementSibling?.classList.contains("select-button") && pick.nextElementSibling.remove();
  enhanceSelects(el);
}

function wire(el) {
  enhanceSelects(el);
  bindRanges(el, (input) => (input.dataset.key === "buffer.seconds" ? String(input.value) : `${input.value} %`));
  bindChoices(el, (group_, value) => {
    if (group_.dataset.keyCards) write(group_.dataset.keyCards, value);
  });
  el.querySelector(".catbar").addEventListener("click", (event) => {
    const tab = event.target.closest(".cat-tab");
    if (tab) showCategory(el, tab.dataset.cat);
  });
  window.addEventListener("resize", () => fitTabs(el));
  el.addEventListener("change", (event) => {
    const input = event.target.closest("[data-key]");
    if (input) {
      const value = valueOf(input);
      if (JSON.stringify(value) !== JSON.stringify(getPath(record, input.dataset.key))) write(input.dataset.key, value);
    }
    const look = event.target.closest("[data-look]");
    if (look) {
      setLook(look.dataset.look, look.checked);
      emit("settings:mascot", look.checked);
    }
  });
  el.querySelector('[data-key="buffer.seconds"]').addEventListener("input", () => {
    el.querySelector("#buffer-estimate").textContent = estimateText();
  });
  el.addEventListener("click", (event) => {
    const hotkey = event.target.closest("[data-hotkey]");
    if (hotkey) return startCapture(hotkey);
    if (event.target.closest("#folder-change")) return changeFolder();
    if (event.target.closest("#folder-open")) return backend?.openClipsFolder().catch((e) => toast(e.message, { warning: true }));
    if (event.target.closest("#overlay-test")) return backend?.overlayTest().catch(() => {});
    if (event.target.closest("#games-add")) {
      const pick = el.querySelector("#games-add-pick");
      const option = pick.selectedOptions[0];
      if (option) writeList("games.custom", (list) => list.push({ name: option.dataset.title || option.value, exe: option.value }));
      return;
    }
    const remove = event.target.closest("[data-remove-game]");
    if (remove) return writeList("games.custom", (list) => list.splice(Number(remove.dataset.removeGame), 1));
    const unignore = event.target.closest("[data-unignore]");
    if (unignore) return writeList("games.disabled", (list) => list.splice(Number(unignore.dataset.unignore), 1));
  });
  wireUpdates(el);
  wireAccount(el);
  drawGameNow(el);
}

// The detected game, as the recorder's status tells it, while the sheet is open.
let gameNow = null;
function drawGameNow(el) {
  const card = el?.querySelector("#game-now");
  if (!card) return;
  card.classList.toggle("is-idle", !gameNow);
  const text = card.querySelector("#game-now-text");
  if (gameNow) {
    delete text.dataset.i18n;
    text.textContent = gameNow;
  } else {
    text.dataset.i18n = "settings.games.none";
    text.textContent = t("settings.games.none");
  }
}

async function changeFolder() {
  if (!backend) return toast(t("settings.storage.mockFolder"));
  try {
    const answer = await backend.pickAndStoreFolder();
    if (answer) adopt(answer.record, answer.warnings);
  } catch (error) {
    const el = sheetElement("settings");
    const box = el.querySelector("#settings-warnings");
    box.hidden = false;
    box.textContent = error.message; // the core's refusal, as text
    fill(el);
  }
}

// Values the bridge shows in the video category.
export function setQualityUI(profile) {
  const cards = sheetElement("settings")?.querySelector('[data-key-cards="video.profile"]');
  if (cards) setChoice(cards, String(profile));
}

export function setQualityHz(hz) {
  const note = sheetElement("settings")?.querySelector('[data-value="custom"] .row-note');
  if (note && hz) note.textContent = t("settings.video.hz", { hz });
}

export function useHotkeyBackend(given) {
  hotkeyBackend = given ?? null;
}

export function useSettingsBackend(given) {
  backend = given ?? null;
  if (!backend) return;
  backend.onStored((stored, warnings) => adopt(stored, warnings));
  backend
    .load()
    .then((stored) => adopt(stored))
    .catch(() => {});
}

export function currentRecord() {
  return structuredClone(record);
}

export function register() {
  defineSheet("settings", {
    label: t("settings.title"),
    ownsHash: true,
    html,
    wire,
    onOpen(el, cat) {
      showCategory(el, typeof cat === "string" && cat ? cat : category);
      fill(el);
      fillDevices(el);
      fillRunningApps(el);
      fillStorage(el);
    },
    onClose() {
      endCapture();
    },
  });
  emit("settings:buffer-seconds", record.buffer.seconds);
  if (DEV_APP) emit("settings:mascot", lookOptions().mascot === true);
  on("desktop:game", (game) => {
    gameNow = typeof game === "string" && game.trim() ? game : null;
    drawGameNow(sheetElement("settings"));
  });
}
