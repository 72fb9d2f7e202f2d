// The desktop bridge: the only code that talks to the window's host object. Inside the window
// it follows the core's state, keeps the settings in one write queue, relays window events and
// hands the feature modules their backends; in a plain browser it does nothing.
import {
  emit,
  on,
  t,
  tn,
  toast,
  esc,
  getTheme,
  getThemePref,
  setTheme,
  setLanguage,
  setSystem,
  icon,
} from "../shared/index.js";

const STATUS_MS = 1000;
// How long the first report of readiness waits for the core's settings (their theme and language
// lead the stored ones): a moment, never longer, since the window shows only once the page is
// ready, and a busy core must not leave it unseen.
const SETTINGS_WAIT_MS = 250;
const SYSTEM_WAIT_MS = 3000;
const WINDOW_COMMANDS = {
  minimize: "host:window.minimize",
  maximize: "host:window.toggle_maximize",
  close: "host:window.close",
};

// The host hands an event's payload either bare or inside {event, payload}.
function payloadOf(message) {
  if (message && typeof message === "object" && "payload" in message && "event" in message) {
    return message.payload;
  }
  return message;
}

function asError(reason) {
  return reason instanceof Error ? reason : new Error(typeof reason === "string" ? reason : JSON.stringify(reason));
}

export function start(hooks = {}) {
  const host = globalThis.__NURVO_HOST__;
  if (!host || typeof host.invoke !== "function") return null;

  const invoke = (name, args = {}, headers) =>
    Promise.resolve()
      .then(() => host.invoke(name, args, headers))
      .catch((reason) => {
        throw asError(reason);
      });
  const listen = (name, handler) => {
    try {
      return Promise.resolve(host.listen(name, (message) => handler(payloadOf(message)))).catch(() => null);
    } catch {
      return Promise.resolve(null);
    }
  };
  const log = (level, message) => invoke("log_ui", { level, message: String(message) }).catch(() => {});

  reportPolicyViolations(log);
  wireWindow(invoke);

  const settings = settingsQueue(invoke);
  settings.onStored((record) => applyUi(record));

  // Window events.
  listen("nurvo://clip-saved", () => {
    hooks.reloadLibrary?.();
    emit("desktop:clip-saved");
  });
  listen("nurvo://warning", (code) => {
    const known = code === "no_encoder" || code === "buffer_reset";
    toast(known ? t(`warning.${code}`) : t("warning.other", { code: String(code) }), { warning: true });
  });
  const updateListeners = new Set();
  listen("nurvo://update", (status) => {
    for (const fn of updateListeners) fn(status);
  });
  const dropListeners = new Set();
  listen("host:drag-drop", (drop) => {
    const paths = Array.isArray(drop) ? drop : Array.isArray(drop?.paths) ? drop.paths : [];
    if (paths.length) for (const fn of dropListeners) fn(paths.map(String));
  });

  // The theme in force goes to the window when the page is ready and at every change after
  // that. The reports are numbered across the window's pages (its session storage), so that the
  // shell keeps the newest when two arrive out of order.
  let ready = false;
  const reportTheme = () => invoke("ui_ready", { theme: getTheme(), seq: nextThemeReport() }).catch(() => {});
  on("theme:changed", () => ready && reportTheme());

  // The core's status names the system it runs on, which some texts name (starting with the
  // system, its capture interfaces): the welcome waits for the first answer, a while at most.
  const systemKnown = Promise.race([followStatus(invoke), new Promise((resolve) => setTimeout(resolve, SYSTEM_WAIT_MS))]);

  // First settings: the core's theme, language and effects lead when they come at once; the
  // page is ready after its first frame either way, and takes them whenever they come.
  const firstSettings = settings
    .load()
    .then((record) => applyUi(record))
    .catch((error) => log("warn", `settings: ${error.message}`));
  const firstAnswers = Promise.all([firstSettings, systemKnown]);
  Promise.race([firstAnswers, new Promise((resolve) => setTimeout(resolve, SETTINGS_WAIT_MS))]).then(() =>
    afterFirstFrame(() => {
      ready = true;
      reportTheme();
    }),
  );

  // The notice speaks the language of the settings, so it waits for them (or their failure).
  firstSettings.then(() => showCrashNotice(invoke));

  const mediaBase = typeof host.mediaBase === "string" ? host.mediaBase : null;
  const thumbBase = typeof host.thumbBase === "string" ? host.thumbBase : null;

  const core = {
    recorder: { toggleRecording: () => invoke("toggle_recording") },
    settings: {
      load: settings.load,
      change: settings.change,
      onStored: settings.onStored,
      pickFolder: () => invoke("library_pick_folder"),
      audioDevices: () => invoke("audio_devices"),
      monitors: () => invoke("monitors"),
      runningApps: () => invoke("running_apps"),
      libraryListing: () => invoke("library_list"),
      openClipsFolder: () => invoke("open_clips_folder"),
      overlayTest: () => invoke("overlay_test"),
    },
    hotkeys: {
      pause: (paused) => invoke("hotkeys_pause", { paused: Boolean(paused) }),
      check: (text) => invoke("check_hotkey", { text: String(text) }),
    },
    updates: {
      status: () => invoke("update_status"),
      check: () => invoke("update_check"),
      install: () => invoke("update_install"),
      onUpdate: (fn) => updateListeners.add(fn),
    },
    account: {
      status: () => invoke("account_status"),
      blocker: () => invoke("account_blocker"),
      signIn: () => invoke("account_sign_in"),
      cancel: () => invoke("account_cancel"),
      signOut: () => invoke("account_sign_out"),
      openSecurity: () => invoke("account_open_security"),
    },
    welcome: {
      done: () => Promise.all([settings.load(), systemKnown]).then(([c]) => Boolean(c?.ui?.welcome_done)),
      markDone: () => settings.change((c) => (c.ui.welcome_done = true)),
      load: () =>
        settings.load().then(async (c) => ({
          shortcut: c.hotkeys.save_clip,
          autostart: c.general.autostart,
          microphone: c.audio.microphone,
          systemAudio: c.audio.system_audio,
          clipsDir: c.storage.clips_dir,
          // Without a folder set, the listing names the default folder in effect.
          defaultDir: c.storage.clips_dir ? null : await invoke("library_list").then((l) => l?.dir || null, () => null),
        })),
      save: (partial) => settings.change((c) => mergeInto(c, partial)),
      pickFolder: () => pickAndStoreFolder(invoke, settings),
    },
    openDiscord: () => invoke("open_discord").catch((error) => toast(error.message, { warning: true })),
  };
  core.settings.pickAndStoreFolder = () => pickAndStoreFolder(invoke, settings);

  const library = libraryBackend(invoke, listen, mediaBase, thumbBase);
  const importBackend = {
    pickFiles: () => invoke("library_pick_files"),
    importPaths: (paths, collection) => invoke("library_import", { paths, collection: collection ?? null }),
    onDrop: (fn) => dropListeners.add(fn),
    collections: () => hooks.collections?.() ?? [],
  };

  // For the debug console only; no module reads it.
  Object.defineProperty(window, "nurvo", {
    value: Object.freeze({ invoke: (name, args) => invoke(name, args), settings: () => settings.load() }),
    configurable: true,
  });

  return { core, library, import: importBackend };
}

// The settings are written whole, one write at a time: each change reads the stored record,
// changes it and sends all of it back, so no change loses another and no key falls back to its
// default.
function settingsQueue(invoke) {
  let tail = Promise.resolve();
  const stored = new Set();
  const tell = (record, warnings) => {
    for (const fn of stored) fn(record, warnings);
  };
  return {
    load: () => invoke("get_settings"),
    change(mutate) {
      const run = tail.then(async () => {
        const record = await invoke("get_settings");
        const next = structuredClone(record);
        mutate(next);
        const answer = await invoke("set_settings", { settings: next });
        const [saved, warnings] = Array.isArray(answer) ? answer : [answer, []];
        tell(saved, warnings ?? []);
        return { record: saved, warnings: warnings ?? [] };
      });
      tail = run.catch(() => {});
      return run;
    },
    onStored: (fn) => stored.add(fn),
  };
}

function mergeInto(target, partial) {
  for (const [key, value] of Object.entries(partial ?? {})) {
    if (value && typeof value === "object" && !Array.isArray(value) && target[key] && typeof target[key] === "object") {
      mergeInto(target[key], value);
    } else {
      target[key] = value;
    }
  }
}

// The folder dialog; a chosen folder is written whole through the queue.
async function pickAndStoreFolder(invoke, settings) {
  const folder = await invoke("library_pick_folder");
  if (!folder) return null;
  return settings.change((c) => (c.storage.clips_dir = folder));
}

function applyUi(record) {
  const ui = record?.ui;
  if (!ui) return;
  if (["dark", "light", "system"].includes(ui.theme) && ui.theme !== getThemePref()) setTheme(ui.theme);
  setLanguage(ui.language === "es" ? "es" : "en");
  document.documentElement.classList.toggle("calm", ui.reduce_effects === true);
}

// The window stays hidden until the page reports ready, and a hidden view runs no animation
// frames: there the next task is the first chance, and the window's own colour covers the wait.
// Otherwise the task after the first animation frame comes once that frame has been drawn.
let themeReports = 0; // without session storage: numbered within this page
function nextThemeReport() {
  try {
    const next = (Number(sessionStorage.getItem("nurvo-theme-report")) || 0) + 1;
    sessionStorage.setItem("nurvo-theme-report", String(next));
    return next;
  } catch {
    themeReports += 1;
    return themeReports;
  }
}

function afterFirstFrame(fn) {
  if (document.visibilityState === "hidden") setTimeout(fn, 0);
  else requestAnimationFrame(() => setTimeout(fn, 0));
}

// The head script collected the page's policy violations from its first moment; from now on
// each goes to the log as it happens.
function reportPolicyViolations(log) {
  const collector = globalThis.__NURVO_CSP__;
  if (!collector) return;
  const report = (v) => log("warn", `csp: ${v.directive} ${v.uri}`);
  for (const v of collector.seen.splice(0)) report(v);
  collector.report = report;
}

// The frameless window: its buttons, dragging by the top bar, maximising by a double click.
function wireWindow(invoke) {
  document.addEventListener("click", (event) => {
    const button = event.target.closest("[data-win]");
    const command = button && WINDOW_COMMANDS[button.dataset.win];
    if (command) invoke(command).catch(() => {});
  });
  const onBar = (event) => {
    const bar = event.target.closest("header[data-titlebar]");
    return bar && !event.target.closest("button, a, input, select, textarea, [data-win]");
  };
  document.addEventListener("mousedown", (event) => {
    if (event.button === 0 && event.detail === 1 && onBar(event)) {
      invoke("host:window.start_dragging").catch(() => {});
    }
  });
  document.addEventListener("dblclick", (event) => {
    if (onBar(event)) invoke("host:window.internal_toggle_maximize").catch(() => {});
  });
}

function statusText(status) {
  const state = status?.state;
  if (state === "paused") return t("status.paused");
  if (state === "recording") {
    const s = Math.max(0, Math.floor(Number(status.recording_seconds) || 0));
    return t("status.recording", { time: `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}` });
  }
  if (state === "buffering") {
    const s = status.buffer_target_seconds ?? 0;
    return status.game ? t("status.bufferingGame", { game: status.game, s }) : t("status.buffering", { s });
  }
  return t("status.idle");
}

// The core's state, once a second: the only place that asks for it. Resolves with the first
// answer (null when it failed).
function followStatus(invoke) {
  let last = { state: undefined, text: undefined };
  let game;
  let quiet = false;
  let busy = false;
  const setQuiet = () => {
    const next = Boolean(game) && !document.hasFocus();
    if (next !== quiet) {
      quiet = next;
      emit("desktop:quiet", quiet);
    }
  };
  const tick = async () => {
    if (busy) return null;
    busy = true;
    try {
      const status = await invoke("status");
      setSystem(status?.platform);
      const text = statusText(status);
      if (status?.state !== last.state || text !== last.text) {
        last = { state: status?.state, text };
        emit("desktop:status", {
          state: status?.state ?? "idle",
          text,
          recordingSeconds: Number(status?.recording_seconds) || 0,
          bufferSeconds: status?.buffer_target_seconds ?? null,
        });
      }
      const nextGame = status?.game ?? null;
      if (nextGame !== game) {
        game = nextGame;
        emit("desktop:game", game);
      }
      setQuiet();
      return status;
    } catch {
      return null; // a missed answer is retried on the next tick
    } finally {
      busy = false;
    }
  };
  const first = tick();
  setInterval(tick, STATUS_MS);
  window.addEventListener("focus", setQuiet);
  window.addEventListener("blur", setQuiet);
  return first;
}

// The notice of crash reports the user has not seen yet.
async function showCrashNotice(invoke) {
  let reports;
  try {
    reports = await invoke("crash_pending");
  } catch {
    return;
  }
  if (!Array.isArray(reports) || reports.length === 0) return;
  const newest = reports[0];
  const notice = document.createElement("aside");
  notice.className = "crash-notice glass";
  notice.setAttribute("role", "alert");
  notice.innerHTML = `<strong class="crash-title">${esc(tn("crash.title", reports.length))}</strong>
<p class="crash-summary"></p>
<pre class="crash-text selectable" hidden></pre>
<div class="row-actions">
<button type="button" class="btn" data-crash="view">${esc(t("crash.view"))}</button>
<button type="button" class="btn" data-crash="copy">${icon("copy")}${esc(t("common.copy"))}</button>
<button type="button" class="btn" data-crash="show">${icon("folder")}${esc(t("crash.show"))}</button>
<button type="button" class="btn btn-ghost" data-crash="dismiss">${esc(t("crash.dismiss"))}</button>
</div>`;
  notice.querySelector(".crash-summary").textContent = `${newest.time ?? ""} · ${newest.summary ?? ""}`;
  notice.addEventListener("click", async (event) => {
    const action = event.target.closest("[data-crash]")?.dataset.crash;
    try {
      if (action === "view") {
        const pre = notice.querySelector(".crash-text");
        pre.textContent = await invoke("crash_read", { id: newest.id });
        pre.hidden = false;
      } else if (action === "copy") {
        await invoke("crash_copy", { id: newest.id });
        toast(t("crash.copied"));
      } else if (action === "show") {
        await invoke("crash_reveal", { id: newest.id });
      } else if (action === "dismiss") {
        await invoke("crash_dismiss", { ids: reports.map((r) => r.id) });
        notice.remove();
      }
    } catch (error) {
      toast(error.message, { warning: true });
    }
  });
  document.body.append(notice);
}

// The library's data source inside the window.
function libraryBackend(invoke, listen, mediaBase, thumbBase) {
  const progress = new Map(); // job → progress callback
  listen("export-progress", (event) => {
    const onProgress = progress.get(event?.job);
    if (onProgress) onProgress(event.p, event.paused === true);
  });
  return {
    list: () => invoke("library_list"),
    stamp: () => invoke("library_stamp"),
    favorite: (ids, on) => invoke("library_favorite", { ids, on }),
    createCollection: (name, ids) => invoke("library_collection_create", { name, ids }),
    renameCollection: (id, name) => invoke("library_collection_rename", { id, name }),
    deleteCollection: (id) => invoke("library_collection_delete", { id }),
    collectionClips: (id, ids, add) => invoke("library_collection_clips", { id, ids, add }),
    rename: (id, title) => invoke("library_rename", { id, title }),
    remove: (ids) => invoke("library_delete", { ids }),
    open: (id) => invoke("library_open", { id }),
    reveal: (id) => invoke("library_reveal", { id }),
    copy: (ids) => invoke("library_copy", { ids }),
    openFolder: () => invoke("open_clips_folder"),
    log: (level, message) => invoke("log_ui", { level, message: String(message) }).catch(() => {}),
    copyPath: (path) => invoke("library_copy_path", { path }),
    revealPath: (path) => invoke("library_reveal_path", { path }),
    dragPath: (path) => invoke("library_drag_path", { path }),
    listClips: () => invoke("list_clips"),
    saveClip: (seconds) => invoke("save_clip", { seconds: seconds ?? null }),
    saveThumb: (id, bytes) => invoke("library_save_thumb", bytes, { "x-clip-id": encodeURIComponent(id) }),
    clipUrl: (id) => (mediaBase === null ? null : mediaBase + encodeURIComponent(id)),
    thumbUrl: (key) => (thumbBase === null || !key ? null : `${thumbBase}${encodeURIComponent(key)}.jpg`),
    // Full quality ("file"): the shell opens the save dialog; `dest` is only the suggested
    // name. Progress is reported once a destination exists. Closing the dialog or cancelling
    // rejects with a text containing "cancelled".
    async exportClip(id, options, onProgress) {
      const { job, start_ms, end_ms, mode, target, dest } = options;
      if (typeof onProgress === "function") progress.set(job, onProgress);
      try {
        return await invoke("clip_export", {
          job,
          request: { id, start_ms, end_ms: end_ms ?? null, mode, target, dest: dest ?? null },
        });
      } finally {
        progress.delete(job);
      }
    },
    cancelExport: (job) => invoke("clip_export_cancel", { job }),
  };
}
