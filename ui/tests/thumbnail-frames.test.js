// Which frame a thumbnail keeps. WebKitGTK on a busy machine reports a seek done (and a frame
// presented) up to seconds before it can draw that frame on a canvas, and draws nothing until
// then; here the page's engine is made to do the same (drawImage of a video draws nothing for a
// while after each seek), and clips made by ffmpeg open dark or black.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { openBrowser, calls, ready } from "./support/browser.js";
import { manyClips, listing } from "./support/clips.js";

// Makes a clip with ffmpeg (arguments after the output options), 320 × 180.
function clip(dir, name, input, filter) {
  const out = path.join(dir, name);
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", input, ...(filter ? ["-vf", filter] : []), "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-movflags", "+faststart", out]);
  return out;
}

// drawImage of a video draws nothing until `lagMs` after its last seek began (Infinity: never).
function engineLag(lagMs) {
  const time = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "currentTime");
  const seekAt = new WeakMap();
  Object.defineProperty(HTMLMediaElement.prototype, "currentTime", {
    configurable: true,
    get: time.get,
    set(value) {
      seekAt.set(this, performance.now());
      time.set.call(this, value);
    },
  });
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (source, ...rest) {
    if (source instanceof HTMLVideoElement && performance.now() - (seekAt.get(source) ?? -Infinity) < (lagMs ?? Infinity)) return undefined;
    return drawImage.call(this, source, ...rest);
  };
}

// The library page over one clip served from `media`: what it stored (the mean and the largest
// brightness of the JPEG, or null when it stored nothing) and what it logged about it.
async function thumbnailOf(media, { lagMs, storedWithin = 60000, settleMs = 0 } = {}) {
  const b = await openBrowser({ media });
  try {
    const page = await b.page({ host: { mediaBase: `${b.origin}/media/clip/`, answers: { library_list: { ok: listing(manyClips(1, () => "the clip.mp4")) }, library_stamp: { ok: "0000000000000001" } } } });
    if (lagMs !== undefined) await page.addInitScript(engineLag, lagMs);
    await page.addInitScript(() => {
      const host = window.__NURVO_HOST__;
      const invoke = host.invoke.bind(host);
      host.invoke = (name, args, headers) => {
        if (name === "library_save_thumb") window.__stored = args;
        return invoke(name, args, headers);
      };
    });
    await page.goto(`${b.origin}/library.html`);
    await ready(page);
    const logged = () => calls(page, "log_ui").then((c) => c.map((x) => `${x.args.level} ${x.args.message}`).filter((m) => m.includes("the clip.mp4")));
    if (settleMs) {
      await page.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "log_ui" && c.args.level === "warn"), null, { timeout: settleMs });
    } else {
      await page.waitForFunction(() => window.__stored, null, { timeout: storedWithin });
    }
    const stored = await page.evaluate(async () => {
      if (!window.__stored) return null;
      const picture = await createImageBitmap(new Blob([window.__stored], { type: "image/jpeg" }));
      const canvas = new OffscreenCanvas(picture.width, picture.height);
      const g = canvas.getContext("2d");
      g.drawImage(picture, 0, 0);
      const data = g.getImageData(0, 0, picture.width, picture.height).data;
      let sum = 0;
      let most = 0;
      for (let i = 0; i < data.length; i += 4) {
        const level = (data[i] + data[i + 1] + data[i + 2]) / 3;
        sum += level;
        most = Math.max(most, level);
      }
      return { mean: sum / (data.length / 4), most };
    });
    const log = await logged();
    await page.close();
    return { stored, log };
  } finally {
    await b.close();
  }
}

let dir;
test.before(() => {
  dir = mkdtempSync(path.join(tmpdir(), "nurvo-thumb-frames-"));
});
test.after(() => rmSync(dir, { recursive: true, force: true }));

test("a frame the engine draws only 1.5 s after its seek is waited for, not stored black", async () => {
  const media = clip(dir, "bars.mp4", "testsrc=size=320x180:rate=30:duration=3");
  const { stored, log } = await thumbnailOf(media, { lagMs: 1500 });
  assert.ok(stored.mean > 40, `the stored thumbnail's mean brightness is ${stored.mean.toFixed(1)}`);
  assert.ok(log.some((m) => /the frame at 0\.30 s could be drawn \d+ ms after the seek/.test(m)), log.join("\n"));
  assert.ok(!log.some((m) => /is black/.test(m)), log.join("\n"));
});

test("a dark scene is a picture, kept at once, not taken for black", async () => {
  // Bars at 8 % of their level all along: a night scene, a dark desktop.
  const media = clip(dir, "dark.mp4", "testsrc=size=320x180:rate=30:duration=4", "colorlevels=romax=0.08:gomax=0.08:bomax=0.08");
  const { stored, log } = await thumbnailOf(media);
  assert.ok(stored.mean > 4 && stored.mean < 20, `the stored thumbnail's mean brightness is ${stored.mean.toFixed(1)}`);
  assert.deepEqual(log.filter((m) => /is black/.test(m)), []);
});

test("of frames that are all nearly black, the brightest is kept, not the last", async () => {
  // A small lit box on black for the first 1.5 s (mean under 4 of 255), then black only.
  const media = clip(
    dir,
    "dim.mp4",
    "color=c=black:size=320x180:rate=30:duration=8",
    "drawbox=x=140:y=80:w=40:h=20:color=white:t=fill:enable='lt(t,1.5)'",
  );
  const { stored, log } = await thumbnailOf(media);
  assert.ok(stored.most > 150, `the stored thumbnail shows the lit box (brightest ${stored.most.toFixed(0)})`);
  assert.equal(log.filter((m) => /is black/.test(m)).length, 3, log.join("\n"));
});

test("a clip whose frames never become drawable stores nothing, and says why", async () => {
  const media = clip(dir, "never.mp4", "testsrc=size=320x180:rate=30:duration=2");
  const { stored, log } = await thumbnailOf(media, { lagMs: Infinity, settleMs: 90000 });
  assert.equal(stored, null);
  assert.ok(log.some((m) => /^warn .*no frame of the clip could be drawn/.test(m)), log.join("\n"));
  assert.equal(log.filter((m) => /could not be drawn within 10 s/.test(m)).length, 4, log.join("\n"));
});
