// The clip viewer: a layer over the page with the clip's title (renamed in place), the stage
// (the video with zoom and pan, play, volume, seek, time, full screen), the trim bar (ticks, the
// clip's markers, in and out handles, the play head) with Save, and the export buttons with the
// job's status: the layer, its keys and actions here, the stage, trim bar and exports in
// viewer-stage.js, viewer-trim.js and viewer-export.js.
import { esc, icon, t } from "../shared/index.js";
import { duration as fmtDuration, position, resolution, size } from "./format.js";
import { editInPlace } from "./actions.js";
import { stage } from "./viewer-stage.js";
import { trimBar } from "./viewer-trim.js";
import { exportJobs } from "./viewer-export.js";

const STEPS_S = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800];
const MAX_TICKS = 24;

let current = null; // { layer, close }

export function viewerIsOpen() {
  return current !== null;
}

export function closeViewer() {
  current?.close();
}

function ticksHtml(lengthMs) {
  const seconds = lengthMs / 1000;
  const step = STEPS_S.find((s) => seconds / s <= MAX_TICKS) ?? STEPS_S.at(-1);
  const major = step * 5;
  let html = "";
  for (let s = 0; s <= seconds + 1e-9; s += step) {
    const at = ((s * 1000) / lengthMs) * 100;
    const isMajor = Math.round(s / step) % 5 === 0;
    html += `<span class="trim-tick${isMajor ? " is-major" : ""}" data-at="${at.toFixed(3)}">${
      isMajor ? `<span class="trim-label">${esc(fmtDuration(s * 1000))}</span>` : ""
    }</span>`;
  }
  return { html, step, major };
}

function markup(clip, url, lengthMs, canSave, canExport) {
  const facts = [resolution(clip), fmtDuration(clip.duration_ms), size(clip.bytes)].filter(Boolean).join(" · ");
  const marks = (clip.markers ?? [])
    .filter((m) => m >= 0 && m <= lengthMs)
    .map((m) => `<span class="trim-mark" data-at="${((m / lengthMs) * 100).toFixed(3)}" title="${esc(position(m))}"></span>`)
    .join("");
  return `<div class="viewer-scrim" data-v="close"></div>
<div class="viewer-top">
  <span class="viewer-pill viewer-title selectable" tabindex="0" role="button" data-v="rename" title="${esc(t("library.rename"))}">${esc(clip.title)}</span>
  <span class="viewer-pill viewer-facts">${esc(facts)}</span>
  <button type="button" class="btn btn-icon" data-v="close" aria-label="${esc(t("common.close"))}">${icon("x")}</button>
</div>
<div class="viewer-stage">
  <div class="stage-frame">${
    url
      ? `<video class="viewer-video" src="${esc(url)}" preload="auto" playsinline></video>`
      : '<div class="thumb viewer-placeholder"></div>'
  }<span class="stage-spinner" role="status" aria-label="${esc(t("viewer.loading"))}" hidden></span></div>
  <div class="stage-controls">
    <button type="button" class="btn btn-icon" data-v="play" aria-label="${esc(t("viewer.play"))}">${icon("play")}</button>
    <label class="stage-volume-box">${icon("volume")}<input type="range" class="stage-volume" data-v="volume" min="0" max="1" step="0.05" value="1" aria-label="${esc(t("viewer.volume"))}"></label>
    <input type="range" class="stage-seek" data-v="seek" min="0" max="${lengthMs}" step="10" value="0" aria-label="${esc(t("viewer.seek"))}">
    <span class="stage-time">${esc(position(0))} / ${esc(position(lengthMs))}</span>
    <button type="button" class="btn btn-icon" data-v="zoom-out" aria-label="${esc(t("viewer.zoomOut"))}">−</button>
    <span class="stage-zoom">100%</span>
    <button type="button" class="btn btn-icon" data-v="zoom-in" aria-label="${esc(t("viewer.zoomIn"))}">+</button>
    <button type="button" class="btn btn-icon" data-v="full" aria-label="${esc(t("viewer.fullScreen"))}">${icon("maximize")}</button>
  </div>
</div>
<div class="trim">
  <div class="trim-track" data-v="track">
    <div class="trim-rail"></div>
    <div class="trim-ticks">${ticksHtml(lengthMs).html}</div>
    <div class="trim-marks">${marks}</div>
    <div class="trim-range"></div>
    <div class="trim-handle is-in" data-handle="in" role="slider" tabindex="0" aria-label="${esc(t("viewer.in"))}"></div>
    <div class="trim-handle is-out" data-handle="out" role="slider" tabindex="0" aria-label="${esc(t("viewer.out"))}"></div>
    <div class="trim-head"></div>
  </div>
  <div class="trim-row">
    <button type="button" class="btn btn-ghost" data-v="mark"${marks ? "" : " disabled"}>${icon("sparkle")}<span>${esc(t("viewer.nextMark"))}</span></button>
    <span class="trim-length"></span>
    <button type="button" class="btn btn-ghost" data-v="reset">${esc(t("viewer.reset"))}</button>
    <label class="trim-keep"><input type="checkbox" data-v="keep"> <span>${esc(t("viewer.keepOriginal"))}</span></label>
    <button type="button" class="btn btn-primary" data-v="save"${canSave ? "" : " disabled"}>${esc(t("viewer.save"))}</button>
  </div>
</div>
<div class="viewer-bar">
  <div class="viewer-group">
    <button type="button" class="btn viewer-btn" data-v="export-file"${canExport ? "" : " disabled"}>${icon("download")}<span class="viewer-btn-label">${esc(t("viewer.exportFile"))}</span></button>
    <button type="button" class="btn viewer-btn" data-v="export-clipboard"${canExport ? "" : " disabled"}>${icon("copy")}<span class="viewer-btn-label">${esc(t("viewer.exportClipboard"))}</span></button>
  </div>
  <div class="viewer-job" data-state="idle" hidden>
    <span class="job-text"></span>
    <span class="job-progress" hidden><span class="job-bar"></span></span>
    <button type="button" class="btn btn-ghost" data-v="cancel" hidden>${esc(t("common.cancel"))}</button>
    <span class="job-done" hidden>
      <button type="button" class="btn btn-ghost" data-v="job-copy">${icon("copy")}<span>${esc(t("common.copy"))}</span></button>
      <button type="button" class="btn btn-ghost" data-v="job-show">${icon("folder")}<span>${esc(t("viewer.show"))}</span></button>
      <span class="job-drag" data-v="job-drag" role="button" tabindex="0" title="${esc(t("viewer.drag"))}">${icon("grid")}<span>${esc(t("viewer.drag"))}</span></span>
    </span>
  </div>
</div>`;
}

// hooks: reload() (the listing changed; a promise), find(id) (the listed clip of that id, once
// reloaded), rename(id, title) → the renamed clip or null. shown: { job: [state, text] }, the
// job status to show at once (a viewer opened again on a clip just saved).
export function openViewer(given, source, hooks = {}, shown = {}) {
  if (!given) return;
  closeViewer();
  let clip = given;
  const lengthMs = Math.max(1, Number(clip.duration_ms) || 1);
  const layer = document.createElement("div");
  layer.className = "viewer";
  layer.setAttribute("role", "dialog");
  layer.setAttribute("aria-modal", "true");
  layer.innerHTML = markup(clip, source.clipUrl?.(clip.id), lengthMs, Boolean(source.exportClip), Boolean(source.exportClip));
  const q = (sel) => layer.querySelector(sel);

  // The stage plays within the trimmed range; the trim bar moves the stage to each edge.
  let trim = null;
  const view = stage(q, lengthMs, () => trim.range());
  trim = trimBar(q, layer, () => clip, lengthMs, () => view);
  const jobs = exportJobs(q, layer, source, {
    clip: () => clip,
    range: () => trim.exportRange(),
    isOpen: () => current !== null && current.layer === layer,
    reload: () => hooks.reload?.(),
    replaced: (result) => replaced(result),
    initial: shown.job ?? null,
  });

  // The clip was trimmed in place: its length, size, marks and timeline are new, so the viewer
  // opens afresh on the clip as listed now (the export's answer has the new length and size
  // should the listing lag behind).
  const replaced = async (result) => {
    const id = clip.id;
    await Promise.resolve(hooks.reload?.()).catch(() => {});
    if (current?.layer !== layer) return;
    const listed = hooks.find?.(id) ?? null;
    const next = { ...(listed ?? clip) };
    if (!listed) next.markers = []; // the old marks no longer stand where they were
    if (Number.isFinite(result?.duration_ms) && result.duration_ms > 0) next.duration_ms = result.duration_ms;
    if (Number.isFinite(result?.bytes) && result.bytes > 0) next.bytes = result.bytes;
    openViewer(next, source, hooks, { job: ["finished", t("viewer.saved")] });
  };

  const rename = () => {
    const pill = q(".viewer-title");
    if (!hooks.rename) return;
    editInPlace(pill, clip.title, async (title) => {
      const renamed = await hooks.rename(clip.id, title);
      if (!renamed) {
        pill.textContent = clip.title;
        return;
      }
      const at = view.nowMs();
      clip = renamed;
      pill.textContent = clip.title;
      if (view.hasVideo && source.clipUrl?.(clip.id)) view.follow(source.clipUrl(clip.id), at);
      hooks.reload?.();
    });
  };

  const actions = {
    close: () => close(),
    rename,
    play: view.togglePlay,
    "zoom-in": () => view.zoomBy(1.25),
    "zoom-out": () => view.zoomBy(0.8),
    full: () => (document.fullscreenElement ? document.exitFullscreen() : q(".viewer-stage").requestFullscreen?.())?.catch?.(() => {}),
    mark: trim.nextMark,
    reset: trim.reset,
    ...jobs,
  };
  layer.addEventListener("click", (e) => {
    const what = e.target.closest("[data-v]")?.dataset.v;
    if (what && actions[what] && !e.target.closest("input.edit-in-place")) actions[what]();
  });
  q(".trim-keep input").addEventListener("click", (e) => e.stopPropagation());

  const keys = (e) => {
    // The seek and volume sliders keep their own keys (arrows, Home, End) and pass on the
    // viewer's letter keys and Esc; text fields keep every key.
    const slider = e.target.closest?.('input[type="range"]');
    if (!slider && e.target.closest?.("input, textarea, [contenteditable]")) return;
    if (slider && !(e.key === "Escape" || /^[iom]$/i.test(e.key))) return;
    if (e.key === "Escape") close();
    else if (e.key === " " && !e.target.closest?.("button")) {
      e.preventDefault();
      view.togglePlay();
    } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") view.seek(view.nowMs() + (e.key === "ArrowLeft" ? -5000 : 5000));
    else if (e.key.toLowerCase() === "i") trim.setEdge("in", view.nowMs());
    else if (e.key.toLowerCase() === "o") trim.setEdge("out", view.nowMs());
    else if (e.key.toLowerCase() === "m") trim.nextMark();
  };

  function close() {
    if (!current || current.layer !== layer) return;
    document.removeEventListener("keydown", keys);
    view.stop();
    layer.remove();
    current = null;
    document.body.classList.remove("viewer-open");
  }

  document.addEventListener("keydown", keys);
  document.body.append(layer);
  document.body.classList.add("viewer-open");
  current = { layer, close };
  trim.draw();
  view.show();
  q('[data-v="close"].btn').focus({ preventScroll: true });
}
