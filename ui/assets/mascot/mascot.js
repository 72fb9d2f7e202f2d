// The mascot component: a small pixel-art CRT television. Its picture changes only when its
// pose changes: a change plays the pose's strip once with one interval timer, then the picture
// rests on the resting pose's last frame with no timer at all. While it should stay still (page
// hidden or minimised, out of view, quiet, calm, reduced motion, the viewer or the settings
// focused) a change shows its last frame at once, and a running strip stops there.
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

  let resting = "sleep"; // the pose between events
  let shown = { pose: null, frame: -1, theme: null };
  let timer = null;
  let inView = true;

  const still = () =>
    !inView ||
    document.hidden ||
    reducedMotion() ||
    document.body.classList.contains("viewer-open") ||
    document.body.classList.contains("panel-focus");

  const paint = (pose, frame) => {
    const theme = getTheme();
    if (shown.pose === pose && shown.frame === frame && shown.theme === theme) return;
    if (shown.pose !== pose || shown.theme !== theme) el.style.backgroundImage = `url("${stripUrl(pose, theme)}")`;
    el.style.backgroundPosition = `${-frame * FRAME_W}px 0`;
    shown = { pose, frame, theme };
  };

  const rest = () => paint(resting, STRIPS[resting].frames - 1);

  const stop = () => {
    clearInterval(timer);
    timer = null;
    el.classList.remove("is-interference");
  };

  // Plays `pose` once, then rests; with interference, the screen's lines cross it meanwhile.
  const play = (pose, { interference = false } = {}) => {
    stop();
    if (still()) return rest();
    let frame = 0;
    el.classList.toggle("is-interference", interference);
    paint(pose, frame);
    timer = setInterval(() => {
      frame += 1;
      if (frame < STRIPS[pose].frames && !still()) return paint(pose, frame);
      stop();
      rest();
    }, STRIPS[pose].ms);
  };

  // A change of any of the conditions that keep it still, or of the theme.
  const recheck = () => {
    if (still() && timer) {
      stop();
      rest();
    } else if (shown.theme !== getTheme() && shown.pose) paint(shown.pose, shown.frame);
  };
  const view = new IntersectionObserver((entries) => {
    inView = entries.at(-1).isIntersecting;
    recheck();
  });
  const classes = new MutationObserver(recheck);
  const motion = matchMedia("(prefers-reduced-motion: reduce)");

  return {
    element: el,
    mount(slot) {
      slot.append(el);
      view.observe(el);
      classes.observe(document.documentElement, { attributes: true, attributeFilter: ["class", "data-theme"] });
      classes.observe(document.body, { attributes: true, attributeFilter: ["class"] });
      document.addEventListener("visibilitychange", recheck);
      motion.addEventListener("change", recheck);
      rest();
    },
    // The pose between events: sleeping or breathing. A change plays its strip once.
    rest(pose) {
      if (pose === resting) return;
      resting = pose;
      play(pose);
    },
    play,
    say: (text) => (help.textContent = text ?? ""),
    still,
    unmount() {
      stop();
      view.disconnect();
      classes.disconnect();
      document.removeEventListener("visibilitychange", recheck);
      motion.removeEventListener("change", recheck);
      el.remove();
    },
  };
}
