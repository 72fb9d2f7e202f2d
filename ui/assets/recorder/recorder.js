// The Record button of the dock and the status indicator of the top bar. Inside the window the
// bridge's `desktop:status` news drives both; in the mock-up recording is simulated.
import { on, t, icon, esc } from "../shared/index.js";

const STATES = new Set(["buffering", "idle", "paused", "recording"]);

let backend = null; // { toggleRecording() } from the bridge, or null in the mock-up
let bufferSeconds = 60;
// Until the core says otherwise the recorder counts as idle: an unknown state never looks
// active.
let state = "idle";
let stateText = "";
let recordingSeconds = 0;
let simulation = null; // the mock-up's one-second timer while it "records"

function clockText(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

function draw() {
  const recording = state === "recording";
  const text = document.getElementById("rec-text");
  const status = document.getElementById("rec-status");
  const button = document.getElementById("record-button");
  if (text) text.textContent = recording ? clockText(recordingSeconds) : t("recorder.buffer", { s: bufferSeconds });
  if (status) {
    // The dot's colour follows the state (style sheet); the hint names the state in words. It is
    // drawn by the page on hover, not the system's tooltip, so it goes when the pointer does.
    status.dataset.state = state;
    status.classList.toggle("is-recording", recording);
    const hint = stateText ? `${t("recorder.statusTitle")} · ${stateText}` : t("recorder.statusTitle");
    status.dataset.hint = hint;
  }
  button?.classList.toggle("is-recording", recording);
  button?.setAttribute("aria-pressed", String(recording));
  const label = button?.querySelector(".dock-label");
  if (label) label.textContent = recording ? t("recorder.stop") : t("nav.record");
}

export function recorderStatusHtml() {
  return `<div class="rec-status" id="rec-status" data-state="idle"><span class="rec-dot"></span><span class="rec-text" id="rec-text"></span></div>`;
}

export function recordButtonHtml() {
  return `<button type="button" class="dock-tab dock-record" id="record-button" data-tab="record" aria-pressed="false">${icon("record")}<span class="dock-label" data-i18n="nav.record"></span></button>`;
}

function simulate() {
  state = state === "recording" ? "buffering" : "recording";
  recordingSeconds = 0;
  clearInterval(simulation);
  simulation =
    state === "recording"
      ? setInterval(() => {
          recordingSeconds += 1;
          draw();
        }, 1000)
      : null;
  draw();
}

export function useRecorderBackend(given) {
  backend = given ?? null;
}

// The mock-up has no core: it shows a recorder that buffers.
export function simulateBuffering() {
  if (backend) return;
  state = "buffering";
  draw();
}

export function start() {
  document.addEventListener("click", (event) => {
    if (!event.target.closest("#record-button")) return;
    if (backend) backend.toggleRecording().catch(() => {});
    else simulate();
  });
  on("settings:buffer-seconds", (seconds) => {
    bufferSeconds = Number(seconds) || bufferSeconds;
    draw();
  });
  on("desktop:status", (status) => {
    state = STATES.has(status?.state) ? status.state : "idle";
    stateText = typeof status?.text === "string" ? status.text : "";
    recordingSeconds = status?.recordingSeconds ?? 0;
    if (status?.bufferSeconds) bufferSeconds = status.bufferSeconds;
    draw();
  });
  draw();
}

export { draw as redraw };
