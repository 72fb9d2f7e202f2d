// The viewer's trim bar: the in and out handles (dragged, or moved with the arrow keys), the
// trimmed length, the clip's markers and the range an export takes.
import { t } from "../shared/index.js";
import { position } from "./format.js";
import { clamp } from "./viewer-stage.js";

const MIN_RANGE_MS = 100;

// q: the viewer's query; stage: the viewer's stage, which seeks to each moved edge.
export function trimBar(q, layer, clip, lengthMs, stage) {
  const trim = { in: 0, out: lengthMs };

  const draw = () => {
    const pct = (ms) => `${(ms / lengthMs) * 100}%`;
    q(".is-in").style.left = pct(trim.in);
    q(".is-out").style.left = pct(trim.out);
    q(".trim-range").style.left = pct(trim.in);
    q(".trim-range").style.width = `${((trim.out - trim.in) / lengthMs) * 100}%`;
    q(".is-in").setAttribute("aria-valuenow", String(Math.round(trim.in)));
    q(".is-out").setAttribute("aria-valuenow", String(Math.round(trim.out)));
    q(".trim-length").textContent = t("viewer.length", { time: position(trim.out - trim.in) });
  };
  const setEdge = (which, ms) => {
    if (which === "in") trim.in = clamp(Math.round(ms), 0, trim.out - MIN_RANGE_MS);
    else trim.out = clamp(Math.round(ms), trim.in + MIN_RANGE_MS, lengthMs);
    draw();
    stage().seek(which === "in" ? trim.in : trim.out);
  };
  for (const el of layer.querySelectorAll("[data-at]")) el.style.left = `${el.dataset.at}%`;
  const track = q(".trim-track");
  const msAt = (clientX) => {
    const box = track.getBoundingClientRect();
    return ((clientX - box.left) / box.width) * lengthMs;
  };
  track.addEventListener("pointerdown", (e) => {
    const handle = e.target.closest("[data-handle]");
    if (!handle) return stage().seek(msAt(e.clientX));
    handle.setPointerCapture(e.pointerId);
    const move = (m) => setEdge(handle.dataset.handle, msAt(m.clientX));
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", () => handle.removeEventListener("pointermove", move), { once: true });
  });
  track.addEventListener("keydown", (e) => {
    const handle = e.target.closest("[data-handle]");
    if (!handle || (e.key !== "ArrowLeft" && e.key !== "ArrowRight")) return;
    e.preventDefault();
    e.stopPropagation();
    const step = (e.shiftKey ? 1000 : 100) * (e.key === "ArrowLeft" ? -1 : 1);
    setEdge(handle.dataset.handle, trim[handle.dataset.handle] + step);
  });

  return {
    range: () => ({ in: trim.in, out: trim.out }),
    // What an export takes: the end is none when the range reaches the clip's end.
    exportRange: () => ({ start_ms: trim.in, end_ms: trim.out >= lengthMs ? null : trim.out }),
    setEdge,
    nextMark: () => {
      const marks = (clip().markers ?? []).filter((m) => m >= 0 && m <= lengthMs).sort((a, b) => a - b);
      const now = stage().nowMs();
      if (marks.length) stage().seek(marks.find((m) => m > now + 50) ?? marks[0]);
    },
    reset: () => {
      trim.in = 0;
      trim.out = lengthMs;
      draw();
    },
    draw,
  };
}
