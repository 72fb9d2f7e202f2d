// Dragging clips onto collections: the page's drag state class, the drop targets' highlight and
// a ghost with the first clip's thumbnail and the number of clips.
import { esc } from "../shared/index.js";

const TYPE = "application/x-nurvo-clips";
let dragging = null; // the ids being dragged

function target(event) {
  return event.target.closest?.("[data-col], #new-collection") ?? null;
}

function clearDrop() {
  for (const el of document.querySelectorAll(".is-drop")) el.classList.remove("is-drop");
}

function end() {
  dragging = null;
  clearDrop();
  document.body.classList.remove("is-dragging-clips");
}

function ghost(thumbUrl, n) {
  const el = document.createElement("div");
  el.className = "drag-ghost";
  el.innerHTML = `<span class="thumb">${thumbUrl ? `<img src="${esc(thumbUrl)}" alt="">` : ""}</span><span class="drag-count">${esc(String(n))}</span>`;
  document.body.append(el);
  setTimeout(() => el.remove(), 0);
  return el;
}

// hooks: idsFor(card) → ids; thumbFor(id) → address or null; onCollection(id, ids); onNew(ids).
export function wireClipDrag(grid, targets, hooks) {
  grid.addEventListener("dragstart", (event) => {
    const card = event.target.closest?.(".clip-card");
    if (!card) return;
    dragging = hooks.idsFor(card);
    event.dataTransfer.effectAllowed = "copy";
    event.dataTransfer.setData(TYPE, JSON.stringify(dragging));
    const g = ghost(hooks.thumbFor(dragging[0]), dragging.length);
    event.dataTransfer.setDragImage(g, 24, 24);
    document.body.classList.add("is-dragging-clips");
  });
  grid.addEventListener("dragend", end);
  for (const area of targets) {
    area.addEventListener("dragover", (event) => {
      const el = dragging && target(event);
      if (!el) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
      if (!el.classList.contains("is-drop")) {
        clearDrop();
        el.classList.add("is-drop");
      }
    });
    area.addEventListener("dragleave", (event) => {
      const el = target(event);
      if (el && !el.contains(event.relatedTarget)) el.classList.remove("is-drop");
    });
    area.addEventListener("drop", (event) => {
      const el = dragging && target(event);
      if (!el) return;
      event.preventDefault();
      const ids = dragging;
      end();
      if (el.id === "new-collection") hooks.onNew(ids);
      else hooks.onCollection(el.dataset.col, ids);
    });
  }
}
