// Dragging clips onto collections: the page's drag state class.
export function beginClipDrag() {
  document.body.classList.add("is-dragging-clips");
}

export function endClipDrag() {
  document.body.classList.remove("is-dragging-clips");
}
