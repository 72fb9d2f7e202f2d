// Markup of clip cards, group heads and collection cards. Every text from data is escaped, and
// every address comes from the data source.
import { esc, icon, t, fmtWhen } from "../shared/index.js";
import { duration, resolution, size } from "./format.js";
import { picturesLater } from "./thumbnails.js";

function kindBadge(kind) {
  if (kind === "session") return `<span class="badge">${esc(t("library.kind.session"))}</span>`;
  if (kind === "other") return `<span class="badge">${esc(t("library.kind.other"))}</span>`;
  return "";
}

// later: the address waits in data-src until the card's group is drawn (see thumbnails.js).
export function thumbImg(source, key, later = false) {
  const url = key ? source?.thumbUrl?.(key) : null;
  if (!url) return "";
  return `<img class="thumb-img" ${later ? "data-src" : "src"}="${esc(url)}" alt=""${later ? "" : ' loading="lazy"'} draggable="false">`;
}

export function clipCard(clip, source, selected) {
  const classes = ["clip-card"];
  if (clip.readable === false) classes.push("is-broken");
  if (selected) classes.push("is-selected");
  return `<article class="${classes.join(" ")}" data-id="${esc(clip.id)}" tabindex="0" draggable="true">
<div class="thumb">${thumbImg(source, clip.thumb, picturesLater)}
<span class="clip-badges">${clip.height ? `<span class="badge">${esc(resolution(clip))}</span>` : ""}<span class="badge">${esc(
    duration(clip.duration_ms),
  )}</span>${kindBadge(clip.kind)}</span>
<span class="play-mark">${icon("play")}</span>
<span class="hover-preview"></span>
<button type="button" class="clip-star${clip.favorite ? " is-on" : ""}" data-act="fav" aria-pressed="${clip.favorite ? "true" : "false"}" aria-label="${esc(
    t(clip.favorite ? "library.menu.unfavorite" : "library.menu.favorite"),
  )}"></button>
<button type="button" class="clip-check" data-act="select" aria-label="${esc(t("library.select"))}"></button>
<button type="button" class="clip-menu" data-act="menu" aria-label="${esc(t("library.menu"))}"></button>
</div>
<div class="clip-meta"><strong class="clip-title">${esc(clip.title)}</strong><span class="clip-sub"><span class="clip-game">${esc(
    clip.game ?? t("library.noGame"),
  )}</span><span class="clip-when">${esc(fmtWhen(clip.modified * 1000))}</span><span class="clip-length">${esc(duration(clip.duration_ms))}</span><span class="clip-size">${esc(
    size(clip.bytes),
  )}</span></span></div>
</article>`;
}

export function groupOpen(key, title, total) {
  return `<section class="clip-group" data-group="${esc(key)}">${
    title === null ? "" : `<h3 class="group-head">${esc(title)}<span class="group-count">${esc(String(total))}</span></h3>`
  }<div class="clip-grid">`;
}

export const GROUP_CLOSE = "</div></section>";

// A collection card: a stack of its first thumbnails, its name and its number of clips.
export function collectionCard(collection, clipsById, source, active) {
  const stack = collection.clips
    .map((id) => clipsById.get(id))
    .filter(Boolean)
    .slice(0, 3)
    .map((c) => `<span class="thumb">${thumbImg(source, c.thumb)}</span>`)
    .join("");
  return `<div class="collection-card${active ? " is-active" : ""}" role="button" tabindex="0" data-col="${esc(collection.id)}">
<span class="col-stack">${stack || '<span class="thumb"></span>'}</span>
<span class="col-name">${esc(collection.name)}</span><span class="row-note col-n">${esc(String(collection.clips.length))}</span>
<button type="button" class="clip-menu col-menu" data-col-menu aria-label="${esc(t("library.menu"))}">${icon("menu")}</button>
</div>`;
}
