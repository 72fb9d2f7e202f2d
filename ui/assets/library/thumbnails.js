// When a card asks for its thumbnail's picture; and the one shared queue of clips that still
// need a thumbnail, and their making: at most THUMB_WORKERS at once, clips whose cards are in
// view first. A thumbnail is a frame of the clip (at 1 s, or a tenth of a short clip; a later
// one when that frame is black) drawn letterboxed at 480 × 270 and stored as a JPEG by the
// data source. The video is loaded with
// crossorigin, or the canvas would be tainted.
import { THUMB_WORKERS } from "./state.js";

export const thumbQueue = [];

// A clip card's picture is asked for once the card's group is drawn, not with the card: the
// groups out of view skip their layout (content-visibility), and a picture asked for in the frame
// that lays its group out would lengthen that frame, the longest of a scroll, by the request's
// cost. Each group's pictures are asked for in a task of their own, after the frame that drew it.
// An engine without the event that tells when a group is drawn gets the addresses at once, and
// loads them lazily.
export const picturesLater = typeof ContentVisibilityAutoStateChangeEvent === "function";
const drawnGroups = new WeakSet();

// later(fn): runs fn in a task of its own.
export function watchGroups(grid, later) {
  if (!picturesLater) return;
  grid.addEventListener(
    "contentvisibilityautostatechange",
    (e) => {
      if (e.skipped) {
        drawnGroups.delete(e.target);
      } else {
        drawnGroups.add(e.target);
        later(() => askPictures(e.target));
      }
    },
    true,
  );
}

// Cards added to a group already drawn ask for their pictures at once.
export function askPicturesIfDrawn(group) {
  if (drawnGroups.has(group)) askPictures(group);
}

function askPictures(root) {
  for (const img of root.querySelectorAll("img[data-src]")) {
    img.src = img.dataset.src;
    img.removeAttribute("data-src");
  }
}

const WIDTH = 480;
const HEIGHT = 270;
const QUALITY = 0.82;
const GIVE_UP_MS = 20000;

let source = null;
let onMade = () => {};
let running = 0;
const settled = new Set(); // made or failed in this page's life: never queued again
const queued = new Set(); // the ids in thumbQueue
const inView = new Set();
const watcher = new IntersectionObserver((entries) => {
  for (const e of entries) {
    if (e.isIntersecting) inView.add(e.target.dataset.id);
    else inView.delete(e.target.dataset.id);
  }
  pump();
});

// source: the data source (clipUrl, saveThumb, log); made(id, key) runs for each stored one.
export function useThumbSource(given, made) {
  source = given;
  onMade = made;
}

// Queues a clip shown by `card` (once per page life and version of the file, which its key
// names) and watches whether the card is in view.
export function wantThumb(id, key, card) {
  if (!source?.saveThumb || !source.clipUrl?.(id)) return;
  if (card) watcher.observe(card);
  const version = `${id}\n${key}`;
  if (settled.has(version) || queued.has(id)) return;
  settled.add(version);
  queued.add(id);
  thumbQueue.push(id);
  queueMicrotask(pump);
}

export function forgetCards() {
  watcher.disconnect();
  inView.clear();
}

function next() {
  const at = thumbQueue.findIndex((id) => inView.has(id));
  const id = thumbQueue.splice(at >= 0 ? at : 0, 1)[0];
  queued.delete(id);
  return id;
}

function pump() {
  while (running < THUMB_WORKERS && thumbQueue.length > 0) {
    const id = next();
    running += 1;
    make(id)
      .then((key) => onMade(id, key))
      .catch((error) => source.log?.("warn", `thumbnail of ${id}: ${error?.message ?? error}`))
      .finally(() => {
        running -= 1;
        pump();
      });
  }
}

function once(video, ok, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => done(reject, new Error("the clip took too long to load")), ms);
    const fail = () => done(reject, new Error(video.error?.message || `media error ${video.error?.code ?? ""}`.trim()));
    const good = () => done(resolve);
    function done(fn, value) {
      clearTimeout(timer);
      video.removeEventListener(ok, good);
      video.removeEventListener("error", fail);
      fn(value);
    }
    video.addEventListener(ok, good);
    video.addEventListener("error", fail);
  });
}

// Where a thumbnail's frame is taken, in seconds: at 1 s (a tenth of a short clip), then, when
// that frame came out black, later ones: a clip may open on a black screen (a game loading, a
// scene fading in), and an engine may hand over a frame it has not finished decoding as black.
function positions(length) {
  const first = Math.min(1, length / 10);
  return [first, ...[0.25, 0.5, 0.75].map((f) => length * f).filter((at) => at > first + 0.05)];
}

// Resolves once the frame at the new position can be drawn: the engine's own signal where it
// has one, else the next two animation frames; never later than `ms`.
function frameShown(video, ms) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    if (typeof video.requestVideoFrameCallback === "function" && !video.paused) video.requestVideoFrameCallback(done);
    else requestAnimationFrame(() => requestAnimationFrame(done));
  });
}

// Mean brightness (0–255) of the drawn picture: a black frame stays under BLACK.
const BLACK = 16;
const REDRAW_MS = 300;
function brightness(g, x, y, w, h) {
  const data = g.getImageData(Math.floor(x), Math.floor(y), Math.max(1, Math.floor(w)), Math.max(1, Math.floor(h))).data;
  let sum = 0;
  let n = 0;
  for (let i = 0; i < data.length; i += 16) {
    sum += 0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2];
    n += 1;
  }
  return n ? sum / n : 0;
}

async function make(id) {
  const video = document.createElement("video");
  video.crossOrigin = "anonymous";
  video.muted = true;
  video.preload = "auto";
  try {
    const loaded = once(video, "loadedmetadata", GIVE_UP_MS);
    video.src = source.clipUrl(id);
    await loaded;
    const length = Number.isFinite(video.duration) ? video.duration : 0;
    const canvas = document.createElement("canvas");
    canvas.width = WIDTH;
    canvas.height = HEIGHT;
    const g = canvas.getContext("2d", { willReadFrequently: true });
    const tries = positions(length);
    for (const [n, at] of tries.entries()) {
      const seeked = once(video, "seeked", GIVE_UP_MS);
      video.currentTime = at;
      await seeked;
      if (video.readyState < 2) await once(video, "loadeddata", GIVE_UP_MS);
      await frameShown(video, 250);
      const scale = Math.min(WIDTH / (video.videoWidth || WIDTH), HEIGHT / (video.videoHeight || HEIGHT));
      const w = (video.videoWidth || WIDTH) * scale;
      const h = (video.videoHeight || HEIGHT) * scale;
      const x = (WIDTH - w) / 2;
      const y = (HEIGHT - h) / 2;
      const draw = () => {
        g.fillStyle = "#000";
        g.fillRect(0, 0, WIDTH, HEIGHT);
        g.drawImage(video, x, y, w, h);
        return brightness(g, x, y, w, h);
      };
      let level = draw();
      if (level < BLACK) {
        // WebKitGTK reports a seek done before its frame can be drawn: the same frame drawn a
        // moment later tells that apart from a clip that is black there.
        await new Promise((resolve) => setTimeout(resolve, REDRAW_MS));
        level = draw();
        source.log?.("info", `thumbnail of ${id}: the frame at ${at.toFixed(2)} s came out black; drawn again ${REDRAW_MS} ms later it is ${level >= BLACK ? "a picture" : "black"}`);
      }
      if (level >= BLACK) break;
      if (n + 1 < tries.length) source.log?.("info", `thumbnail of ${id}: the frame at ${at.toFixed(2)} s is black (${level.toFixed(1)}), trying a later one`);
    }
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", QUALITY));
    if (!blob) throw new Error("the frame could not be encoded");
    return await source.saveThumb(id, new Uint8Array(await blob.arrayBuffer()));
  } finally {
    video.removeAttribute("src");
    video.load();
  }
}
