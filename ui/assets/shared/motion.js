// Motion: whether to animate at all, and the sliding highlight under a row of tabs.
const REDUCE = matchMedia("(prefers-reduced-motion: reduce)");

export function reducedMotion() {
  const root = document.documentElement;
  return REDUCE.matches || root.classList.contains("calm") || root.classList.contains("is-quiet");
}

// Puts `indicator` under `target` (both inside `bar`, which may be scrolled), through CSSOM so no
// style attribute is ever written as markup.
export function slideIndicator(bar, indicator, target) {
  if (!bar || !indicator) return;
  if (!target) {
    indicator.style.opacity = "0";
    return;
  }
  const box = bar.getBoundingClientRect();
  const at = target.getBoundingClientRect();
  // The boxes on the screen carry the transforms of a sheet still opening (scaled a little):
  // back to the bar's own pixels.
  const sx = bar.offsetWidth ? box.width / bar.offsetWidth : 1;
  const sy = bar.offsetHeight ? box.height / bar.offsetHeight : 1;
  indicator.style.opacity = "1";
  indicator.style.width = `${at.width / sx}px`;
  indicator.style.height = `${at.height / sy}px`;
  const x = (at.left - box.left) / sx - bar.clientLeft + bar.scrollLeft;
  const y = (at.top - box.top) / sy - bar.clientTop + bar.scrollTop;
  indicator.style.transform = `translate(${x}px, ${y}px)`;
}
