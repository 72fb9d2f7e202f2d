// The clip viewer: a layer over the page with the clip's title (renamed in place), the stage
// (the video with zoom and pan, play, volume, seek, time, full screen), the trim bar (ticks, the
// clip's markers, in and out handles, the play head) with Save, and the export buttons with the
// job's status. Exports go through the data source; only the path an export answered is ever
// handed back to it.
import { esc, icon, t, toast } from "../shared/index.js";
import { duration as fmtDuration, position, resolution, size } from "./format.js";
import { editInPlace } from "./actions.js";

const MIN_RANGE_MS = 100;
const STEPS_S = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800];
const MAX_TICKS = 24;
const MAX_ZOOM = 4;
// Playback asked for but the position standing still this long: the spinner shows, and a clip
// that has its data is nudged with a seek to where it stands (a stalled pipeline starts again
// on a seek).
const STALL_MS = 1500;
const NUDGE_MS = 3000;
const WATCH_MS = 250;

let current = null; // { layer, close }

export function viewerIsOpen() {
  return current !== null;
}

export function closeViewer() {
  current?.close();
}

function clamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

function newJobId() {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return `viewer-${[...bytes].map((b) => b.toString(16).padStart(2, "0")).join("")}`;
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
    <input type="range" class="stage-volume" data-v="volume" min="0" max="1" step="0.05" value="1" aria-label="${esc(t("viewer.volume"))}">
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

// hooks: reload() (the listing changed), rename(id, title) → the renamed clip or null.
export function openViewer(given, source, hooks = {}) {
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
  const video = q(".viewer-video");
  const trim = { in: 0, out: lengthMs };
  let job = null; // { id, progressed }
  let zoom = { scale: 1, x: 0, y: 0 };

  // ---- Stage ----
  const nowMs = () => (video ? video.currentTime * 1000 : 0);
  const showTime = () => {
    const at = clamp(nowMs(), 0, lengthMs);
    q(".stage-time").textContent = `${position(at)} / ${position(lengthMs)}`;
    q(".stage-seek").value = String(Math.round(at));
    q(".trim-head").style.left = `${(at / lengthMs) * 100}%`;
  };
  const seek = (ms) => {
    if (video) video.currentTime = clamp(ms, 0, lengthMs) / 1000;
    showTime();
  };
  // Playback waits for enough data with a spinner rather than a frame that stands still.
  const spinner = q(".stage-spinner");
  const watch = { timer: 0, at: -1, since: 0, nudged: false };
  const showWaiting = (on) => {
    spinner.hidden = !on;
    q(".stage-frame").classList.toggle("is-waiting", on);
  };
  const stopWatch = () => {
    clearInterval(watch.timer);
    watch.timer = 0;
    showWaiting(false);
  };
  const startWatch = () => {
    clearInterval(watch.timer);
    Object.assign(watch, { at: video.currentTime, since: performance.now(), nudged: false });
    if (video.readyState < HTMLMediaElement.HAVE_FUTURE_DATA) showWaiting(true);
    watch.timer = setInterval(() => {
      if (video.paused || video.ended) return stopWatch();
      const now = performance.now();
      if (video.currentTime !== watch.at) {
        Object.assign(watch, { at: video.currentTime, since: now, nudged: false });
        return showWaiting(false);
      }
      const still = now - watch.since;
      if (still >= STALL_MS) showWaiting(true);
      if (still >= NUDGE_MS && !watch.nudged && video.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA) {
        watch.nudged = true;
        video.currentTime = video.currentTime;
      }
    }, WATCH_MS);
  };
  const togglePlay = () => {
    if (!video) return;
    if (video.paused) {
      if (nowMs() >= trim.out - 1 || nowMs() < trim.in) seek(trim.in);
      startWatch();
      video.play().catch(stopWatch);
    } else video.pause();
  };
  const applyZoom = () => {
    const frame = q(".stage-frame > *");
    zoom.scale = clamp(zoom.scale, 1, MAX_ZOOM);
    if (zoom.scale === 1) zoom = { scale: 1, x: 0, y: 0 };
    frame.style.transform = `translate(${zoom.x}px, ${zoom.y}px) scale(${zoom.scale})`;
    q(".stage-zoom").textContent = `${Math.round(zoom.scale * 100)}%`;
  };
  if (video) {
    video.addEventListener("timeupdate", () => {
      if (!video.paused && nowMs() >= trim.out) {
        video.pause();
        seek(trim.out);
      }
      showTime();
    });
    video.addEventListener("seeked", showTime);
    const playIcon = () => (q('[data-v="play"]').innerHTML = icon(video.paused ? "play" : "pause"));
    video.addEventListener("play", playIcon);
    video.addEventListener("pause", playIcon);
    video.addEventListener("play", () => watch.timer || startWatch());
    video.addEventListener("pause", stopWatch);
    video.addEventListener("waiting", () => !video.paused && showWaiting(true));
    video.addEventListener("playing", () => showWaiting(false));
  }
  q(".stage-frame").addEventListener("wheel", (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    zoom.scale *= e.deltaY < 0 ? 1.25 : 0.8;
    applyZoom();
  });
  q(".stage-frame").addEventListener("pointerdown", (e) => {
    if (zoom.scale === 1) return togglePlay();
    const start = { x: e.clientX - zoom.x, y: e.clientY - zoom.y };
    const frame = e.currentTarget;
    frame.setPointerCapture(e.pointerId);
    const move = (m) => {
      zoom.x = m.clientX - start.x;
      zoom.y = m.clientY - start.y;
      applyZoom();
    };
    frame.addEventListener("pointermove", move);
    frame.addEventListener("pointerup", () => frame.removeEventListener("pointermove", move), { once: true });
  });

  // ---- Trim ----
  const drawTrim = () => {
    const pct = (ms) => `${(ms / lengthMs) * 100}%`;
    q(".is-in").style.left = pct(trim.in);
    q(".is-out").style.left = pct(trim.out);
    q(".trim-range").style.left = pct(trim.in);
    q(".trim-range").style.width = `${((trim.out - trim.in) / lengthMs) * 100}%`;
    q(".is-in").setAttribute("aria-valuenow", String(Math.round(trim.in)));
    q(".is-out").setAttribute("aria-valuenow", String(Math.round(trim.out)));
    q(".trim-length").textContent = t("viewer.length", { time: position(trim.out - trim.in) });
  };
  const setEdge = (which, ms) => {
    if (which === "in") trim.in = clamp(Math.round(ms), 0, trim.out - MIN_RANGE_MS);
    else trim.out = clamp(Math.round(ms), trim.in + MIN_RANGE_MS, lengthMs);
    drawTrim();
    seek(which === "in" ? trim.in : trim.out);
  };
  for (const el of layer.querySelectorAll("[data-at]")) el.style.left = `${el.dataset.at}%`;
  const track = q(".trim-track");
  const msAt = (clientX) => {
    const box = track.getBoundingClientRect();
    return ((clientX - box.left) / box.width) * lengthMs;
  };
  track.addEventListener("pointerdown", (e) => {
    const handle = e.target.closest("[data-handle]");
    if (!handle) return seek(msAt(e.clientX));
    handle.setPointerCapture(e.pointerId);
    const move = (m) => setEdge(handle.dataset.handle, msAt(m.clientX));
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", () => handle.removeEventListener("pointermove", move), { once: true });
  });
  track.addEventListener("keydown", (e) => {
    const handle = e.target.closest("[data-handle]");
    if (!handle || (e.key !== "ArrowLeft" && e.key !== "ArrowRight")) return;
    e.preventDefault();
    e.stopPropagation();
    const step = (e.shiftKey ? 1000 : 100) * (e.key === "ArrowLeft" ? -1 : 1);
    setEdge(handle.dataset.handle, trim[handle.dataset.handle] + step);
  });
  const nextMark = () => {
    const marks = (clip.markers ?? []).filter((m) => m >= 0 && m <= lengthMs).sort((a, b) => a - b);
    if (marks.length) seek(marks.find((m) => m > nowMs() + 50) ?? marks[0]);
  };
  const range = () => ({ start_ms: trim.in, end_ms: trim.out >= lengthMs ? null : trim.out });

  // ---- Jobs ----
  const jobEl = q(".viewer-job");
  const setJob = (state, text) => {
    jobEl.hidden = state === "idle";
    jobEl.dataset.state = state;
    q(".job-text").textContent = text ?? "";
    q(".job-progress").hidden = state !== "running";
    q('[data-v="cancel"]').hidden = state !== "running";
    q(".job-done").hidden = state !== "done";
  };
  let exported = null; // the path the last export answered
  const run = async (options, doneText) => {
    if (job) return;
    const id = newJobId();
    job = { id, progressed: false };
    exported = null;
    setJob("waiting", t(options.target === "file" ? "viewer.choosing" : "viewer.starting"));
    for (const b of layer.querySelectorAll('[data-v^="export-"], [data-v="save"]')) b.disabled = true;
    try {
      const result = await source.exportClip(clip.id, { job: id, ...range(), ...options }, (p, paused) => {
        if (job?.id !== id) return;
        if (!job.progressed) {
          job.progressed = true;
          setJob("running", "");
        }
        const pct = Math.round(clamp(Number(p) || 0, 0, 1) * 100);
        q(".job-bar").style.width = `${pct}%`;
        q(".job-text").textContent = paused ? t("viewer.paused", { pct }) : t("viewer.progress", { pct });
      });
      exported = typeof result?.path === "string" ? result.path : null;
      setJob(exported && options.target !== "replace" && options.target !== "library" ? "done" : "finished", doneText);
      if (!current || current.layer !== layer) toast(doneText);
      if (options.target === "replace" || options.target === "library") {
        hooks.reload?.();
        if (options.target === "replace" && video) {
          video.src = source.clipUrl(clip.id);
          video.load();
        }
      }
    } catch (error) {
      const message = error?.message ?? String(error);
      if (/cancel/i.test(message)) setJob("cancelled", t("viewer.cancelled"));
      else setJob("failed", message);
    } finally {
      job = null;
      for (const b of layer.querySelectorAll('[data-v^="export-"]')) b.disabled = !source.exportClip;
      q('[data-v="save"]').disabled = !source.exportClip;
    }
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
      const at = nowMs();
      clip = renamed;
      pill.textContent = clip.title;
      if (video && source.clipUrl?.(clip.id)) {
        video.src = source.clipUrl(clip.id);
        video.currentTime = at / 1000;
      }
      hooks.reload?.();
    });
  };

  const actions = {
    close: () => close(),
    rename,
    play: togglePlay,
    "zoom-in": () => {
      zoom.scale *= 1.25;
      applyZoom();
    },
    "zoom-out": () => {
      zoom.scale *= 0.8;
      applyZoom();
    },
    full: () => (document.fullscreenElement ? document.exitFullscreen() : q(".viewer-stage").requestFullscreen?.())?.catch?.(() => {}),
    mark: nextMark,
    reset: () => {
      trim.in = 0;
      trim.out = lengthMs;
      drawTrim();
    },
    save: () => run({ mode: "full", target: q('[data-v="keep"]').checked ? "library" : "replace", dest: null }, t("viewer.saved")),
    "export-file": () => run({ mode: "full", target: "file", dest: `${clip.title}.mp4` }, t("viewer.exported")),
    "export-clipboard": () => run({ mode: "compact", target: "clipboard", dest: null }, t("viewer.copiedClip")),
    cancel: () => job && source.cancelExport?.(job.id).catch((error) => toast(error.message, { warning: true })),
    "job-copy": () => exported && source.copyPath?.(exported).catch((error) => toast(error.message, { warning: true })),
    "job-show": () => exported && source.revealPath?.(exported).catch((error) => toast(error.message, { warning: true })),
  };
  layer.addEventListener("click", (e) => {
    const what = e.target.closest("[data-v]")?.dataset.v;
    if (what && actions[what] && !e.target.closest("input.edit-in-place")) actions[what]();
  });
  // The drag handle starts the system's drag of the exported file.
  q(".job-drag").addEventListener("pointerdown", (e) => {
    e.preventDefault();
    if (exported) source.dragPath?.(exported).catch((error) => toast(error.message, { warning: true }));
  });
  q(".stage-volume").addEventListener("input", (e) => video && (video.volume = Number(e.target.value)));
  q(".stage-seek").addEventListener("input", (e) => seek(Number(e.target.value)));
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
      togglePlay();
    } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") seek(nowMs() + (e.key === "ArrowLeft" ? -5000 : 5000));
    else if (e.key.toLowerCase() === "i") setEdge("in", nowMs());
    else if (e.key.toLowerCase() === "o") setEdge("out", nowMs());
    else if (e.key.toLowerCase() === "m") nextMark();
  };

  function close() {
    if (!current || current.layer !== layer) return;
    document.removeEventListener("keydown", keys);
    clearInterval(watch.timer);
    if (video) {
      video.pause();
      video.removeAttribute("src");
      video.load();
    }
    layer.remove();
    current = null;
    document.body.classList.remove("viewer-open");
  }

  document.addEventListener("keydown", keys);
  document.body.append(layer);
  document.body.classList.add("viewer-open");
  current = { layer, close };
  drawTrim();
  showTime();
  applyZoom();
  q('[data-v="close"].btn').focus({ preventScroll: true });
}
