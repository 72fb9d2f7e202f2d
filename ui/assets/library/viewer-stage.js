// The viewer's stage: the video with its time, seek bar and play head, the spinner while
// playback waits for data, play and pause within the trimmed range, and zoom and pan.
import { icon } from "../shared/index.js";
import { position } from "./format.js";

const MAX_ZOOM = 4;
// Playback asked for but the position standing still this long: the spinner shows, and a clip
// that has its data is nudged with a seek to where it stands (a stalled pipeline starts again
// on a seek).
const STALL_MS = 1500;
const NUDGE_MS = 3000;
const WATCH_MS = 250;

export function clamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

// q: the viewer's query; range(): the trimmed { in, out } in milliseconds.
export function stage(q, lengthMs, range) {
  const video = q(".viewer-video");
  let zoom = { scale: 1, x: 0, y: 0 };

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
      const trim = range();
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
  const zoomBy = (factor) => {
    zoom.scale *= factor;
    applyZoom();
  };

  if (video) {
    video.addEventListener("timeupdate", () => {
      if (!video.paused && nowMs() >= range().out) {
        video.pause();
        seek(range().out);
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
    zoomBy(e.deltaY < 0 ? 1.25 : 0.8);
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
  q(".stage-volume").addEventListener("input", (e) => video && (video.volume = Number(e.target.value)));
  q(".stage-seek").addEventListener("input", (e) => seek(Number(e.target.value)));

  // The clip's file has a new name: go on from where it stood.
  const follow = (url, atMs) => {
    if (!video) return;
    video.src = url;
    video.currentTime = atMs / 1000;
  };
  const stop = () => {
    clearInterval(watch.timer);
    if (video) {
      video.pause();
      video.removeAttribute("src");
      video.load();
    }
  };
  const show = () => {
    showTime();
    applyZoom();
  };
  return { hasVideo: Boolean(video), nowMs, seek, togglePlay, zoomBy, follow, stop, show };
}
