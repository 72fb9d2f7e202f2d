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
  indicator.style.opacity = "1";
  indicator.style.width = `${at.width}px`;
  indicator.style.height = `${at.height}px`;
  const x = at.left - box.left - bar.clientLeft + bar.scrollLeft;
  const y = at.top - box.top - bar.clientTop + bar.scrollTop;
  indicator.style.transform = `translate(${x}px, ${y}px)`;
}
