// The clip viewer: a layer over the page with the clip's title and its video.
import { esc, icon, t } from "../shared/index.js";

let layer = null;

export function closeViewer() {
  layer?.remove();
  layer = null;
  document.body.classList.remove("viewer-open");
}

export function openViewer(clip, source) {
  if (!clip) return;
  closeViewer();
  const url = source?.clipUrl?.(clip.id);
  layer = document.createElement("div");
  layer.className = "viewer";
  layer.innerHTML = `<div class="viewer-scrim" data-viewer-close></div>
<div class="viewer-top"><span class="viewer-pill viewer-title selectable">${esc(clip.title)}</span><button type="button" class="btn btn-icon" data-viewer-close aria-label="${esc(t("common.close"))}">${icon("x")}</button></div>
<div class="viewer-stage">${url ? `<video class="viewer-video" src="${esc(url)}" controls preload="metadata"></video>` : `<div class="thumb viewer-placeholder"></div>`}</div>
<div class="viewer-bar"><div class="viewer-group"><button type="button" class="btn viewer-btn">${icon("download")}<span class="viewer-btn-label">${esc(t("viewer.export"))}</span></button><button type="button" class="btn viewer-btn">${icon("copy")}<span class="viewer-btn-label">${esc(t("common.copy"))}</span></button></div></div>`;
  layer.addEventListener("click", (e) => {
    if (e.target.closest("[data-viewer-close]")) closeViewer();
  });
  document.body.append(layer);
  document.body.classList.add("viewer-open");
}

document.addEventListener("keydown", (e) => {
  if (e.key === "Escape" && layer) closeViewer();
});
