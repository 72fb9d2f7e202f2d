// The library page makes thumbnails from real clips: a small H.264 MP4 made by ffmpeg is served
// for every clip address, and the fake host holds the answers of library_save_thumb back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { openBrowser, calls, ready } from "./support/browser.js";
import { manyClips, listing } from "./support/clips.js";

let b;
let dir;
before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "nurvo-thumbs-"));
  const media = path.join(dir, "clip.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", media]);
  b = await openBrowser({ media });
});
after(async () => {
  await b.close();
  rmSync(dir, { recursive: true, force: true });
});

const ODD = ["a #1.mp4", "100% fun.mp4", "a+b.mp4", "two words.mp4", "café.mp4"];

test("100 clips without thumbnails: two in flight at most, ids encoded, addresses from the two bases only", async () => {
  const clips = manyClips(100, (i) => (i < ODD.length ? ODD[i] : i === 7 ? "broken.mp4" : `clip ${i}.mp4`));
  const mediaBase = `${b.origin}/media/clip/`;
  const thumbBase = "nurvo://localhost/thumb/";
  const page = await b.page({ host: { mediaBase, thumbBase, answers: { library_list: { ok: listing(clips) }, library_stamp: { ok: "0000000000000001" } } } });
  const requested = [];
  page.on("request", (r) => r.url().includes("/media/") && requested.push(r.url()));
  await page.addInitScript(() => window.__FAKE_HOST__.hold("library_save_thumb"));
  await page.goto(`${b.origin}/library.html`);
  await ready(page);
  await page.waitForFunction(() => window.__FAKE_HOST__.waiting("library_save_thumb") === 2);
  await page.waitForTimeout(500);
  assert.equal((await calls(page, "library_save_thumb")).length, 2, "no third while two are unanswered");

  let answered = 0;
  const keys = new Map();
  while (true) {
    const sent = await calls(page, "library_save_thumb");
    assert.ok(sent.length - answered <= 2, `${sent.length - answered} in flight`);
    if (answered === sent.length) {
      if (answered === 99) break; // every clip but the broken one
      await page.waitForFunction((n) => window.__FAKE_HOST__.log.filter((c) => c.name === "library_save_thumb").length > n, answered);
      continue;
    }
    const key = (answered + 1).toString(16).padStart(16, "0");
    keys.set(decodeURIComponent(sent[answered].headers["x-clip-id"]), key);
    await page.evaluate((k) => window.__FAKE_HOST__.release("library_save_thumb", { ok: k }), key);
    answered += 1;
  }
  const sent = await calls(page, "library_save_thumb");
  for (const name of ODD) {
    const call = sent.find((c) => c.headers["x-clip-id"] === encodeURIComponent(name));
    assert.ok(call, name);
    assert.ok(call.args.bytes > 1000, `${name}: a JPEG of ${call.args.bytes} bytes`);
  }
  assert.equal(new Set(sent.map((c) => c.headers["x-clip-id"])).size, 99);
  const ids = new Set(clips.map((c) => c.id));
  for (const url of requested) {
    assert.ok(url.startsWith(mediaBase), url);
    assert.ok(ids.has(decodeURIComponent(url.slice(mediaBase.length))) && url.slice(mediaBase.length) === encodeURIComponent(decodeURIComponent(url.slice(mediaBase.length))), url);
  }
  for (const name of ODD) assert.ok(requested.includes(mediaBase + encodeURIComponent(name)), name);

  // Shown cards carry the answered key under the thumbnail base; the broken clip keeps its
  // gradient and is logged once.
  await page.waitForFunction(() => document.querySelectorAll("#grid .thumb-img").length >= 47);
  const shown = await page.$$eval("#grid .clip-card", (cards) => cards.map((c) => [c.dataset.id, c.querySelector(".thumb-img")?.getAttribute("src") ?? null]));
  for (const [id, src] of shown) {
    if (id === "broken.mp4") assert.equal(src, null);
    else assert.equal(src, `${thumbBase}${keys.get(id)}.jpg`, id);
  }
  const logged = (await calls(page, "log_ui")).filter((c) => c.args.message.includes("broken.mp4"));
  assert.equal(logged.length, 1);
  const sources = await page.evaluate(() => [...document.querySelectorAll("img[src], video[src]")].map((e) => e.getAttribute("src")).filter((s) => !s.startsWith("assets/")));
  for (const src of sources) assert.ok(src.startsWith(thumbBase) || src.startsWith(mediaBase), src);
  await page.close();
});

test("a clip that opens on a black screen gets its thumbnail from a later frame, and says so once", async () => {
  const dark = path.join(dir, "dark.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=8", "-vf", "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='lt(t,1.5)'", "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-movflags", "+faststart", dark]);
  const other = await openBrowser({ media: dark });
  try {
    const clips = manyClips(1, () => "dark start.mp4");
    const page = await other.page({ host: { mediaBase: `${other.origin}/media/clip/`, answers: { library_list: { ok: listing(clips) }, library_stamp: { ok: "0000000000000001" } } } });
    // The JPEG the page stores, kept for a look.
    await page.addInitScript(() => {
      const host = window.__NURVO_HOST__;
      const invoke = host.invoke.bind(host);
      host.invoke = (name, args, headers) => {
        if (name === "library_save_thumb") window.__stored = args;
        return invoke(name, args, headers);
      };
    });
    await page.goto(`${other.origin}/library.html`);
    await ready(page);
    await page.waitForFunction(() => window.__stored, null, { timeout: 30000 });
    const level = await page.evaluate(async () => {
      const picture = await createImageBitmap(new Blob([window.__stored], { type: "image/jpeg" }));
      const canvas = new OffscreenCanvas(picture.width, picture.height);
      const g = canvas.getContext("2d");
      g.drawImage(picture, 0, 0);
      const data = g.getImageData(0, 0, picture.width, picture.height).data;
      let sum = 0;
      for (let i = 0; i < data.length; i += 4) sum += (data[i] + data[i + 1] + data[i + 2]) / 3;
      return sum / (data.length / 4);
    });
    assert.ok(level > 40, `the stored thumbnail's mean brightness is ${level.toFixed(1)}`);
    const told = (await calls(page, "log_ui")).filter((c) => /dark start\.mp4: the frame at 0\.80 s is black/.test(c.args.message));
    assert.equal(told.length, 1);
    await page.close();
  } finally {
    await other.close();
  }
});
