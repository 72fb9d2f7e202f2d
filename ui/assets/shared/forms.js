// Small behaviours of the panels' form rows.

// Range inputs show their value in the element named by `data-out`, through `format`.
export function bindRanges(root, format = (input) => input.value) {
  for (const input of root.querySelectorAll('input[type="range"]')) {
    const out = input.dataset.out ? root.querySelector(`#${CSS.escape(input.dataset.out)}`) : null;
    const show = () => {
      if (out) out.textContent = format(input);
      const span = Number(input.max) - Number(input.min) || 1;
      input.style.setProperty("--fill", `${((Number(input.value) - Number(input.min)) / span) * 100}%`);
    };
    input.addEventListener("input", show);
    show();
  }
}

// Groups of buttons (`.choices` with `data-value` buttons): one pressed at a time.
export function bindChoices(root, onChoose = () => {}) {
  for (const group of root.querySelectorAll(".choices")) {
    group.addEventListener("click", (event) => {
      const button = event.target.closest("button[data-value]");
      if (!button || !group.contains(button)) return;
      setChoice(group, button.dataset.value);
      onChoose(group, button.dataset.value);
    });
  }
}

export function setChoice(group, value) {
  for (const b of group.querySelectorAll("button[data-value]")) {
    b.setAttribute("aria-pressed", String(b.dataset.value === value));
  }
}
