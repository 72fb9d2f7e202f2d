// Menus: items with icons, keyboard hints, separators, disabled items and a danger style. One
// menu is open at a time; a click elsewhere, Esc or a pick closes it.
import { esc, icon } from "../shared/index.js";

let open = null;

export function closeMenu() {
  if (!open) return;
  open.menu.remove();
  document.removeEventListener("pointerdown", open.outside, true);
  document.removeEventListener("keydown", open.keys, true);
  open = null;
}

export function menuOpen() {
  return open !== null;
}

// items: { act, icon, label, hint, disabled, danger } or "sep"; onPick(act) runs after closing.
export function openMenu(anchor, items, onPick) {
  closeMenu();
  const menu = document.createElement("div");
  menu.className = "menu glass";
  menu.setAttribute("role", "menu");
  menu.innerHTML = items
    .map((item) =>
      item === "sep"
        ? '<hr class="menu-sep">'
        : `<button type="button" role="menuitem" data-menu="${esc(item.act)}"${item.disabled ? " disabled" : ""}${
            item.danger ? ' class="is-danger"' : ""
          }>${icon(item.icon)}<span class="menu-label">${esc(item.label)}</span>${item.hint ? `<kbd class="menu-hint">${esc(item.hint)}</kbd>` : ""}</button>`,
    )
    .join("");
  document.body.append(menu);
  const box = anchor.getBoundingClientRect();
  const width = menu.offsetWidth;
  const height = menu.offsetHeight;
  menu.style.left = `${Math.max(8, Math.min(box.right - width, innerWidth - width - 8))}px`;
  const below = box.bottom + 4;
  menu.style.top = `${below + height > innerHeight - 8 ? Math.max(8, box.top - height - 4) : below}px`;
  menu.addEventListener("click", (event) => {
    const button = event.target.closest("[data-menu]");
    if (!button || button.disabled) return;
    closeMenu();
    onPick(button.dataset.menu);
  });
  const outside = (event) => {
    if (!menu.contains(event.target) && !anchor.contains(event.target)) closeMenu();
  };
  const keys = (event) => {
    const buttons = [...menu.querySelectorAll("button:not([disabled])")];
    const at = buttons.indexOf(document.activeElement);
    if (event.key === "Escape") {
      event.stopPropagation();
      closeMenu();
      anchor.focus?.();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      buttons[(at + step + buttons.length) % buttons.length]?.focus();
    }
  };
  document.addEventListener("pointerdown", outside, true);
  document.addEventListener("keydown", keys, true);
  open = { menu, outside, keys };
  menu.querySelector("button:not([disabled])")?.focus({ preventScroll: true });
  return menu;
}
