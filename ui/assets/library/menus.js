// The clip menu: icons, keyboard hints, separators, disabled items and a danger style.
import { esc, icon, t } from "../shared/index.js";
import { removeClips, toggleFavorite } from "./actions.js";
import { openViewer } from "./viewer.js";

let open = null;

function close() {
  open?.remove();
  open = null;
}

export function openMenu(anchor, clip, source, done) {
  close();
  const items = [
    ["edit", "play", "library.menu.edit", false],
    ["fav", "star", clip.favorite ? "library.menu.unfavorite" : "library.menu.favorite", false],
    ["reveal", "folder", "library.menu.reveal", !source.reveal],
    ["sep"],
    ["delete", "trash", "common.delete", false, true],
  ];
  const menu = document.createElement("div");
  menu.className = "menu glass";
  menu.setAttribute("role", "menu");
  menu.innerHTML = items
    .map(([act, i, key, disabled, danger]) =>
      act === "sep"
        ? '<hr class="menu-sep">'
        : `<button type="button" role="menuitem" data-menu="${act}"${disabled ? " disabled" : ""} class="${danger ? "is-danger" : ""}">${icon(i)}<span>${esc(t(key))}</span></button>`,
    )
    .join("");
  const box = anchor.getBoundingClientRect();
  menu.style.left = `${Math.max(8, box.right - 200)}px`;
  menu.style.top = `${box.bottom + 4}px`;
  menu.addEventListener("click", async (e) => {
    const act = e.target.closest("[data-menu]")?.dataset.menu;
    close();
    if (act === "edit") openViewer(clip, source);
    else if (act === "fav") await toggleFavorite(source, clip);
    else if (act === "reveal") await source.reveal(clip.id).catch(() => {});
    else if (act === "delete") await removeClips(source, [clip.id]);
    done?.();
  });
  document.body.append(menu);
  open = menu;
  setTimeout(() => document.addEventListener("click", close, { once: true }));
}
