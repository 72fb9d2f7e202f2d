// Frosted-glass drop-down lists over `select.select` elements; the select stays the value's
// owner (and what a keyboard or a screen reader uses).
import { esc } from "./html.js";

let openList = null;

function close() {
  openList?.remove();
  openList = null;
}

function label(select) {
  return select.selectedOptions[0]?.textContent ?? "";
}

export function enhanceSelects(root = document) {
  for (const select of root.querySelectorAll("select.select")) {
    if (select.dataset.enhanced) continue;
    select.dataset.enhanced = "1";
    const button = document.createElement("button");
    button.type = "button";
    button.className = "select-button";
    button.textContent = label(select);
    select.after(button);
    select.classList.add("select-native");
    select.addEventListener("change", () => (button.textContent = label(select)));
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      if (openList?.owner === select) return close();
      close();
      const list = document.createElement("div");
      list.className = "select-list glass";
      list.owner = select;
      list.innerHTML = [...select.options]
        .map((o, i) => `<button type="button" data-index="${i}"${o.selected ? ' aria-selected="true"' : ""}>${esc(o.textContent)}</button>`)
        .join("");
      list.addEventListener("click", (e) => {
        const item = e.target.closest("button[data-index]");
        if (!item) return;
        select.selectedIndex = Number(item.dataset.index);
        select.dispatchEvent(new Event("change", { bubbles: true }));
        close();
      });
      const box = button.getBoundingClientRect();
      list.style.left = `${box.left}px`;
      list.style.top = `${box.bottom + 4}px`;
      list.style.minWidth = `${box.width}px`;
      document.body.append(list);
      openList = list;
    });
  }
}

document.addEventListener("click", close);
document.addEventListener("keydown", (e) => e.key === "Escape" && close());
