// When a card asks for its thumbnail's picture; and the one shared queue of clips that still
// need a thumbnail, and their making: at most THUMB_WORKERS at once, clips whose cards are in
// view first. A thumbnail is a frame of the clip (at 1 s, or a tenth of a short clip; later ones
// while the frames are black, the brightest kept) drawn letterboxed at 480 × 270 and stored as a
// JPEG by the data source. The video is loaded with crossorigin, or the canvas would be tainted.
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

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Where a thumbnail's frame is taken, in seconds: at 1 s (a tenth of a short clip), then, when
// that frame is black, later ones: a clip may open on a black screen (a game loading, a scene
// fading in).
function positions(length) {
  const first = Math.min(1, length / 10);
  return [first, ...[0.25, 0.5, 0.75].map((f) => length * f).filter((at) => at > first + 0.05)];
}

// Mean brightness (0–255) of a drawn picture. Only a picture under BLACK is black (a loading
// screen, a fade); a dark game or desktop is well above it and is kept.
const BLACK = 4;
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

// The engine may report a seek done (and even a frame presented) well before that frame can be
// drawn on a canvas: WebKitGTK with accelerated compositing, on a busy machine, draws nothing for
// up to seconds after "seeked". The picture's area is painted in a colour no frame shows at nine
// points at once before each draw; while all nine keep it, nothing was drawn, and the draw is
// tried again, for DRAWN_WAIT_MS at most. A black frame covers the colour and counts as drawn.
const UNDRAWN = [37, 201, 113];
const DRAWN_WAIT_MS = 10000;
const DRAW_AGAIN_MS = 100;

function undrawn(g, x, y, w, h) {
  for (const fx of [0.1, 0.5, 0.9]) {
    for (const fy of [0.1, 0.5, 0.9]) {
      const [r, green, blue] = g.getImageData(Math.floor(x + w * fx), Math.floor(y + h * fy), 1, 1).data;
      if (r !== UNDRAWN[0] || green !== UNDRAWN[1] || blue !== UNDRAWN[2]) return false;
    }
  }
  return true;
}

// Seeks to `at` and draws that frame letterboxed on `g`: { level: its brightness, or null when
// the engine never made it drawable, waited: ms from the seek's end to the draw }.
async function frameAt(video, g, at) {
  const seeked = once(video, "seeked", GIVE_UP_MS);
  video.currentTime = at;
  await seeked;
  if (video.readyState < 2) await once(video, "loadeddata", GIVE_UP_MS);
  const scale = Math.min(WIDTH / (video.videoWidth || WIDTH), HEIGHT / (video.videoHeight || HEIGHT));
  const w = (video.videoWidth || WIDTH) * scale;
  const h = (video.videoHeight || HEIGHT) * scale;
  const x = (WIDTH - w) / 2;
  const y = (HEIGHT - h) / 2;
  const started = performance.now();
  for (;;) {
    g.fillStyle = "#000";
    g.fillRect(0, 0, WIDTH, HEIGHT);
    g.fillStyle = `rgb(${UNDRAWN.join(",")})`;
    g.fillRect(x, y, w, h);
    g.drawImage(video, x, y, w, h);
    if (!undrawn(g, x, y, w, h)) return { level: brightness(g, x, y, w, h), waited: performance.now() - started };
    if (performance.now() - started >= DRAWN_WAIT_MS) return { level: null, waited: performance.now() - started };
    await sleep(DRAW_AGAIN_MS);
  }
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
    // The brightest frame drawn so far is what gets stored, whatever a later try draws.
    const best = document.createElement("canvas");
    best.width = WIDTH;
    best.height = HEIGHT;
    let bestLevel = -1;
    const tries = positions(length);
    for (const [n, at] of tries.entries()) {
      const where = `thumbnail of ${id}: the frame at ${at.toFixed(2)} s`;
      let frame;
      try {
        frame = await frameAt(video, g, at);
      } catch (error) {
        source.log?.("info", `${where} could not be reached (${error?.message ?? error})`);
        continue;
      }
      if (frame.level === null) {
        source.log?.("info", `${where} could not be drawn within ${DRAWN_WAIT_MS / 1000} s`);
        continue;
      }
      if (frame.waited >= DRAW_AGAIN_MS) source.log?.("info", `${where} could be drawn ${Math.round(frame.waited)} ms after the seek`);
      if (frame.level > bestLevel) {
        bestLevel = frame.level;
        best.getContext("2d").drawImage(canvas, 0, 0);
      }
      if (frame.level >= BLACK) break;
      if (n + 1 < tries.length) source.log?.("info", `${where} is black (${frame.level.toFixed(1)}), trying a later one`);
    }
    // Nothing drawn is no picture of the clip: nothing is stored, and a later page life tries again.
    if (bestLevel < 0) throw new Error("no frame of the clip could be drawn");
    const blob = await new Promise((resolve) => best.toBlob(resolve, "image/jpeg", QUALITY));
    if (!blob) throw new Error("the frame could not be encoded");
    return await source.saveThumb(id, new Uint8Array(await blob.arrayBuffer()));
  } finally {
    video.removeAttribute("src");
    video.load();
  }
}
