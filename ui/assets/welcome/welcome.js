// The first-run welcome: what the program does and its save shortcut, then the choices about
// the PC (start with Windows, microphone, system sound, clips folder), each saved at once.
// This build has no account feature, so there are two steps and the second ends with Start.
import {
  defineSheet,
  openSheet,
  closeSheet,
  applyI18n,
  translator,
  welcomeLang,
  esc,
  icon,
  sw,
  toast,
  ACCOUNT,
} from "../shared/index.js";
import { signInBlocker } from "../settings/index.js";

const STEPS = ACCOUNT ? 3 : 2;

let backend = null; // { done, markDone, load, save, pickFolder } from the bridge
let values = { shortcut: "Alt+F10", autostart: true, microphone: false, systemAudio: true, clipsDir: null };
let step = 1;
let tr = translator(welcomeLang());

function keys(text) {
  return String(text)
    .split("+")
    .map((k) => `<span class="kbd">${esc(k)}</span>`)
    .join('<span class="plus">+</span>');
}

function html() {
  return `<button type="button" class="btn btn-icon btn-ghost welcome-close" data-close data-i18n-attr="aria-label:common.close">${icon("x")}</button>
<div class="welcome-steps" aria-hidden="true">${Array.from({ length: STEPS }, (_, i) => `<span class="welcome-dot" data-dot="${i + 1}"></span>`).join("")}</div>
<div class="welcome-step" data-step="1">
  <span class="welcome-mark" aria-hidden="true"></span>
  <h2 class="welcome-title" data-i18n="welcome.title"></h2>
  <p class="welcome-lead" data-i18n="welcome.lead"></p>
  <div class="welcome-shortcut"><span class="row-note" data-i18n="welcome.shortcut"></span><span class="welcome-keys" id="welcome-keys"></span></div>
  <p class="row-note" data-i18n="welcome.shortcutNote"></p>
</div>
<div class="welcome-step" data-step="2" hidden>
  <h2 class="welcome-title" data-i18n="welcome.pc.title"></h2>
  <p class="welcome-lead" data-i18n="welcome.pc.lead"></p>
  <div class="group-card">
    <div class="row"><div class="row-label"><span class="row-title" data-i18n="welcome.autostart"></span></div><div class="row-control">${sw({ "data-w": "autostart" })}</div></div>
    <div class="row"><div class="row-label"><span class="row-title" data-i18n="welcome.mic"></span><span class="row-note" id="welcome-mic-note"></span></div><div class="row-control">${sw({ "data-w": "microphone" })}</div></div>
    <div class="row"><div class="row-label"><span class="row-title" data-i18n="welcome.system"></span></div><div class="row-control">${sw({ "data-w": "systemAudio" })}</div></div>
    <div class="row"><div class="row-label"><span class="row-title" data-i18n="welcome.folder"></span><span class="row-note selectable" id="welcome-folder"></span></div><div class="row-control"><button type="button" class="btn" id="welcome-pick">${icon("folder")}<span data-i18n="settings.storage.change"></span></button></div></div>
  </div>
  <p class="row-note" data-i18n="welcome.savedNote"></p>
</div>
${ACCOUNT ? `<div class="welcome-step" data-step="3" hidden><h2 class="welcome-title" data-i18n="welcome.account.title"></h2><p class="welcome-lead" id="welcome-account"></p></div>` : ""}
<footer class="welcome-foot">
  <button type="button" class="btn btn-ghost" id="welcome-later" data-i18n="welcome.notNow"></button>
  <span class="welcome-spacer"></span>
  <button type="button" class="btn" id="welcome-back" data-i18n="welcome.back" hidden></button>
  <button type="button" class="btn btn-primary" id="welcome-next" data-i18n="welcome.next"></button>
</footer>`;
}

function show(el) {
  for (const section of el.querySelectorAll(".welcome-step")) section.hidden = Number(section.dataset.step) !== step;
  for (const dot of el.querySelectorAll(".welcome-dot")) dot.classList.toggle("is-on", Number(dot.dataset.dot) === step);
  el.querySelector("#welcome-back").hidden = step === 1;
  const next = el.querySelector("#welcome-next");
  next.dataset.i18n = step === STEPS ? "welcome.start" : "welcome.next";
  next.textContent = tr(next.dataset.i18n);
  el.dataset.step = String(step);
  if (ACCOUNT && step === 3) {
    const blocker = signInBlocker();
    el.querySelector("#welcome-account").textContent = blocker ? tr("welcome.account.blocked") : tr("welcome.account.lead");
  }
}

function fill(el) {
  el.querySelector("#welcome-keys").innerHTML = keys(values.shortcut || "Alt+F10");
  for (const input of el.querySelectorAll("[data-w]")) input.checked = values[input.dataset.w] === true;
  drawMicNote(el);
  // No folder set: the default one, as the core names it (where it is differs by system).
  el.querySelector("#welcome-folder").textContent =
    values.clipsDir ?? (values.defaultDir ? tr("settings.storage.defaultFolder", { dir: values.defaultDir }) : tr("settings.storage.defaultFolderUnknown"));
}

// What is in force for the microphone, as the switch beside it stands.
function drawMicNote(el) {
  el.querySelector("#welcome-mic-note").textContent = values.microphone === true ? tr("welcome.mic.on") : tr("welcome.mic.off");
}

const SAVE = {
  autostart: (v) => ({ general: { autostart: v } }),
  microphone: (v) => ({ audio: { microphone: v } }),
  systemAudio: (v) => ({ audio: { system_audio: v } }),
};

function wire(el) {
  el.addEventListener("change", (event) => {
    const input = event.target.closest("[data-w]");
    if (!input) return;
    values[input.dataset.w] = input.checked;
    drawMicNote(el);
    backend?.save(SAVE[input.dataset.w](input.checked)).catch((e) => toast(e.message, { warning: true }));
  });
  el.addEventListener("click", async (event) => {
    if (event.target.closest("#welcome-later")) return closeSheet();
    if (event.target.closest("#welcome-back")) {
      step = Math.max(1, step - 1);
      return show(el);
    }
    if (event.target.closest("#welcome-next")) {
      if (step === STEPS) return closeSheet();
      step += 1;
      return show(el);
    }
    if (event.target.closest("#welcome-pick") && backend) {
      try {
        const answer = await backend.pickFolder();
        if (answer?.record) values.clipsDir = answer.record.storage.clips_dir;
        fill(el);
      } catch (e) {
        toast(e.message, { warning: true });
      }
    }
  });
}

export function register() {
  defineSheet("welcome", {
    label: "Welcome",
    ownsHash: true,
    modal: true, // a click outside does not close it
    html,
    wire,
    onOpen(el) {
      tr = translator(welcomeLang());
      applyI18n(el, tr);
      step = 1;
      show(el);
      fill(el);
      if (backend) {
        backend.load().then(
          (loaded) => {
            values = { ...values, ...loaded };
            fill(el);
          },
          () => {},
        );
      }
    },
    // Not now, Esc, the close button and Start all count as finishing it.
    onClose() {
      backend?.markDone().catch(() => {});
    },
  });
}

export async function start({ backend: given } = {}) {
  backend = given ?? null;
  if (!backend) return; // the mock-up opens it from "#welcome" or the settings only
  try {
    if (!(await backend.done())) openSheet("welcome");
  } catch {
    // Without the settings the welcome waits for the next start; nothing is blocked.
  }
}
