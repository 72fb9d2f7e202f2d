// The mascot component: a small pixel-art CRT television whose picture changes only when its
// pose changes, with one timer per change and no style-sheet animation.
import { getTheme, reducedMotion } from "../shared/index.js";
import { STRIPS, FRAME_W, stripUrl } from "./sprites.js";

export function createMascot() {
  const el = document.createElement("button");
  el.type = "button";
  el.className = "mascot";
  el.setAttribute("aria-label", "Nurvo");
  const help = document.createElement("span");
  help.className = "mascot-help";
  el.append(help);
  let pose = "sleep";
  let frame = 0;
  let timer = null;
  let resting = "sleep";

  const still = () =>
    reducedMotion() ||
    document.hidden ||
    document.body.classList.contains("viewer-open") ||
    document.body.classList.contains("panel-focus");

  const paint = () => {
    el.style.backgroundImage = `url("${stripUrl(pose, getTheme())}")`;
    el.style.backgroundPosition = `${-frame * FRAME_W}px 0`;
  };

  const step = () => {
    timer = null;
    const strip = STRIPS[pose];
    if (still()) return;
    frame += 1;
    if (frame >= strip.frames) {
      if (!strip.loop) return setPose(resting);
      frame = 0;
    }
    paint();
    timer = setTimeout(step, strip.ms);
  };

  function setPose(next) {
    clearTimeout(timer);
    pose = next;
    frame = 0;
    paint();
    if (!still()) timer = setTimeout(step, STRIPS[pose].ms);
  }

  return {
    element: el,
    rest(next) {
      resting = next;
      if (STRIPS[pose].loop && pose !== next) setPose(next);
    },
    play: (next) => setPose(next),
    say: (text) => (help.textContent = text ?? ""),
    stop() {
      clearTimeout(timer);
      timer = null;
    },
  };
}
