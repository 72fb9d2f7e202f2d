// Markup of clip cards, groups and collection cards. Every text from data is escaped.
import { esc, icon, t, fmtWhen } from "../shared/index.js";
import { duration, resolution, size } from "./format.js";

export function clipCard(clip, source) {
  const thumb = source?.thumbUrl?.(clip.thumb_key);
  return `<article class="clip-card${clip.readable === false ? " is-broken" : ""}" data-id="${esc(clip.id)}" tabindex="0">
<div class="thumb">${thumb ? `<img src="${esc(thumb)}" alt="" loading="lazy">` : ""}
<span class="clip-badges"><span class="badge">${esc(resolution(clip))}</span><span class="badge">${esc(duration(clip.duration_ms))}</span>${
    clip.kind === "session" ? `<span class="badge">${esc(t("library.kind.session"))}</span>` : ""
  }</span>
<span class="play-mark">${icon("play")}</span>
<span class="hover-preview"></span>
<button type="button" class="clip-star${clip.favorite ? " is-on" : ""}" data-act="fav" aria-label="${esc(t("library.show.favorites"))}">${icon("star")}</button>
<button type="button" class="clip-check" data-act="select" aria-label="${esc(t("library.select"))}">${icon("check")}</button>
<button type="button" class="clip-menu" data-act="menu" aria-label="${esc(t("library.menu"))}">${icon("menu")}</button>
</div>
<div class="clip-meta"><strong class="clip-title">${esc(clip.title)}</strong><span class="clip-sub"><span class="clip-game">${esc(clip.game ?? "")}</span> · ${esc(
    fmtWhen(clip.modified * 1000),
  )} · ${esc(size(clip.bytes))}</span></div>
</article>`;
}

export function groupHtml(title, clips, source) {
  return `<section class="clip-group"><h3 class="group-head"><span>${esc(title)}</span><span class="group-count">${clips.length}</span></h3><div class="clip-grid">${clips
    .map((c) => clipCard(c, source))
    .join("")}</div></section>`;
}

export function collectionCard(collection) {
  return `<button type="button" class="collection-card" data-col="${esc(collection.id)}"><span class="col-stack"><span class="thumb"></span><span class="thumb"></span></span><span class="col-name">${esc(
    collection.name,
  )}</span><span class="row-note">${esc(String(collection.clips.length))}</span></button>`;
}
