// The Record button of the dock and the status indicator of the top bar. Inside the window the
// bridge's `desktop:status` news drives both; in the mock-up recording is simulated.
import { on, t, icon, esc } from "../shared/index.js";

let backend = null; // { toggleRecording() } from the bridge, or null in the mock-up
let bufferSeconds = 60;
let recording = false;
let recordingSeconds = 0;
let simulation = null; // the mock-up's one-second timer while it "records"

function clockText(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

function draw() {
  const text = document.getElementById("rec-text");
  const status = document.getElementById("rec-status");
  const button = document.getElementById("record-button");
  if (text) text.textContent = recording ? clockText(recordingSeconds) : t("recorder.buffer", { s: bufferSeconds });
  status?.classList.toggle("is-recording", recording);
  button?.classList.toggle("is-recording", recording);
  button?.setAttribute("aria-pressed", String(recording));
  const label = button?.querySelector(".dock-label");
  if (label) label.textContent = recording ? t("recorder.stop") : t("nav.record");
}

export function recorderStatusHtml() {
  return `<div class="rec-status" id="rec-status" title="${esc(t("recorder.statusTitle"))}"><span class="rec-dot"></span><span class="rec-text" id="rec-text"></span></div>`;
}

export function recordButtonHtml() {
  return `<button type="button" class="dock-tab dock-record" id="record-button" data-tab="record" aria-pressed="false">${icon("record")}<span class="dock-label" data-i18n="nav.record"></span></button>`;
}

function simulate() {
  recording = !recording;
  recordingSeconds = 0;
  clearInterval(simulation);
  simulation = recording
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
    recording = status?.state === "recording";
    recordingSeconds = status?.recordingSeconds ?? 0;
    if (status?.bufferSeconds) bufferSeconds = status.bufferSeconds;
    draw();
  });
  draw();
}

export { draw as redraw };
