// Motion: whether to animate at all, and the sliding highlight under a row of tabs.
const REDUCE = matchMedia("(prefers-reduced-motion: reduce)");

export function reducedMotion() {
  const root = document.documentElement;
  return REDUCE.matches || root.classList.contains("calm") || root.classList.contains("is-quiet");
}

// Puts `indicator` under `target` (both inside `bar`), through CSSOM so no style attribute is
// ever written as markup.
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
  indicator.style.transform = `translate(${at.left - box.left}px, ${at.top - box.top}px)`;
}
