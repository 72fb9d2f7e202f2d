// Mounting the mascot on the library page and following the core's news. It reads only the
// member "mascot" of the look options and never asks the core anything.
import { on } from "../shared/index.js";
import { createMascot } from "./mascot.js";

const ANTENNA_MIN_MS = 45000;
const ANTENNA_MAX_MS = 120000;

let mascot = null;
let status = { state: "idle", text: "" };
let antennas = null;

function wanted() {
  try {
    return JSON.parse(localStorage.getItem("nurvo-look") ?? "{}")?.mascot === true;
  } catch {
    return false;
  }
}

// While recording, the antennas move once every 45 to 120 s; no timer otherwise.
function armAntennas() {
  clearTimeout(antennas);
  antennas = null;
  if (!mascot || status.state !== "recording") return;
  const wait = ANTENNA_MIN_MS + Math.random() * (ANTENNA_MAX_MS - ANTENNA_MIN_MS);
  antennas = setTimeout(() => {
    antennas = null;
    if (!mascot) return;
    if (!mascot.still()) mascot.play("antennas");
    armAntennas();
  }, wait);
}

function follow() {
  if (!mascot) return;
  const awake = status.state === "buffering" || status.state === "recording";
  mascot.rest(awake ? "idle" : "sleep");
  mascot.say(status.text);
  if ((status.state === "recording") !== (antennas !== null)) armAntennas();
}

function mount() {
  if (mascot) return;
  const slot = document.getElementById("mascot-slot");
  if (!slot) return;
  mascot = createMascot();
  mascot.mount(slot);
  // A click gives interference and a tap.
  mascot.element.addEventListener("click", () => mascot.play("tap", { interference: true }));
  follow();
}

function unmount() {
  clearTimeout(antennas);
  antennas = null;
  mascot?.unmount();
  mascot = null;
}

export function start() {
  if (document.body.dataset.page !== "library") return;
  on("desktop:status", (next) => {
    status = { state: next?.state ?? "idle", text: next?.text ?? "" };
    follow();
  });
  on("desktop:clip-saved", () => mascot?.play("saved"));
  on("settings:mascot", (show) => (show ? mount() : unmount()));
  if (wanted()) mount();
}
