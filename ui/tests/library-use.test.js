// The library page as a user meets it, with a real pointer and a real clip: a card's buttons do
// only their own action while the hover preview plays; list view is rows; the viewer at the
// smallest window and at 1280 × 720 shows the whole picture over an opaque panel, waits for
// data with a spinner, and takes I and O while the seek slider has the focus; sizes under a
// megabyte read in hundredths.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { openBrowser, calls, ready } from "./support/browser.js";
import { libraryClip, manyClips, listing, T0 } from "./support/clips.js";

let b;
let dir;
before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), "nurvo-library-use-"));
  const media = path.join(dir, "clip.mp4");
  // 6 s of a moving picture, 16:9, with a keyframe every second.
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-t", "6", "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-movflags", "+faststart", media]);
  b = await openBrowser({ media });
});
after(async () => {
  await b.close();
  rmSync(dir, { recursive: true, force: true });
});

async function libraryPage(clips, viewport = { width: 1280, height: 720 }) {
  const list = listing(clips);
  const page = await b.page({
    viewport,
    host: { mediaBase: `${b.origin}/media/clip/`, answers: { library_list: { ok: list }, library_stamp: { ok: list.stamp }, library_save_thumb: { err: "not in this test" } } },
  });
  await page.goto(`${b.origin}/library.html`);
  await ready(page);
  await page.waitForFunction((n) => document.querySelectorAll("#grid .clip-card").length === n, clips.length);
  return page;
}

const centre = (page, selector) =>
  page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  });

test("a card's star, select and menu buttons, clicked at once or after a 1 s hover with the preview playing, do only their own action, 10 of 10", async (t) => {
  // Four clips of one day: one group, the cards its children in order.
  const page = await libraryPage(manyClips(4, (i) => `clip ${i}.mp4`, (i) => ({ duration_ms: 6000, modified: T0 - i * 60 })));
  const buttons = ["fav", "select", "menu", "fav", "select", "menu", "fav", "select", "menu", "fav"];
  for (const [n, act] of buttons.entries()) {
    const card = `#grid .clip-card:nth-child(${(n % 4) + 1})`;
    const [x, y] = await centre(page, `${card} [data-act="${act}"]`);
    // Half the clicks come at once (the play mark still fading in), half after 1 s (the
    // preview playing).
    const hovered = n % 2 === 1;
    const moved = Date.now();
    await page.mouse.move(x, y);
    await page.waitForTimeout(hovered ? 1000 : 30);
    const on = await page.$eval(`${card} .hover-preview`, (el) => el.classList.contains("is-on"));
    // A busy machine may take longer than the preview's delay (350 ms) to answer: then this
    // click comes with the preview on, as the one after the hover does, and the output says so.
    const took = Date.now() - moved;
    if (!hovered && on && took >= 350) t.diagnostic(`click ${n + 1} came ${took} ms after the move: the preview was on`);
    else assert.equal(on, hovered, `the preview on ${card}`);
    // Whatever lies over the picture, the point is the button's.
    assert.equal(await page.evaluate(([px, py]) => document.elementFromPoint(px, py).closest("[data-act]")?.dataset.act ?? null, [x, y]), act);
    const favs = (await calls(page, "library_favorite")).length;
    const selected = await page.$$eval("#grid .clip-card.is-selected", (els) => els.length);
    await page.mouse.click(x, y);
    await page.waitForTimeout(150);
    assert.equal(await page.$(".viewer"), null, `${act}: no viewer`);
    const nowFavs = (await calls(page, "library_favorite")).length;
    const nowSelected = await page.$$eval("#grid .clip-card.is-selected", (els) => els.length);
    const menu = await page.$(".menu");
    assert.equal(nowFavs - favs, act === "fav" ? 1 : 0, `${act}: favourites`);
    assert.notEqual(nowSelected === selected, act === "select", `${act}: selection`);
    assert.equal(menu !== null, act === "menu", `${act}: menu`);
    await page.keyboard.press("Escape"); // closes the menu; clears the selection
    await page.mouse.move(5, 5);
  }
  assert.deepEqual(page.errors ?? [], []);
  await page.close();
});

test("list view: one row a clip with its picture, title, game, date, length and size; 8 rows or more on a 1280 × 720 screen", async () => {
  const page = await libraryPage(manyClips(30, (i) => `clip ${i}.mp4`, (i) => ({ game: i % 2 ? "Valorant" : null, duration_ms: 65_000, bytes: 24 * 1024 })));
  await page.click('#view [data-view="list"]');
  await page.waitForFunction(() => document.getElementById("grid").classList.contains("is-list"));
  const first = await page.$eval("#grid .clip-card", (card) => {
    const box = (sel) => card.querySelector(sel).getBoundingClientRect();
    const r = card.getBoundingClientRect();
    return {
      height: r.height,
      parts: [".clip-title", ".clip-game", ".clip-when", ".clip-length", ".clip-size"].map((s) => card.querySelector(s).textContent),
      inRow: [".clip-title", ".clip-game", ".clip-when", ".clip-length", ".clip-size", ".clip-star", ".clip-check", ".clip-menu"].every((s) => {
        const b = box(s);
        return b.width > 0 && b.top >= r.top - 1 && b.bottom <= r.bottom + 1;
      }),
      pictureWidth: parseFloat(getComputedStyle(card).gridTemplateColumns),
    };
  });
  assert.ok(first.height <= 70, `a row is ${first.height} px high`);
  assert.deepEqual(first.parts.slice(0, 2), ["clip 0", "Desktop"]);
  assert.deepEqual(first.parts.slice(3), ["1:05", "0.02 MB"]);
  assert.ok(first.inRow, "every fact and button stands in the row");
  assert.ok(first.pictureWidth > 0 && first.pictureWidth <= 100, `the picture is small (${first.pictureWidth} px)`);
  // With the list at the top of the view, the rows wholly on screen.
  await page.$eval("#grid", (grid) => grid.scrollIntoView({ block: "start" }));
  const rows = await page.$$eval("#grid .clip-card", (cards) => cards.filter((c) => {
    const r = c.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight;
  }).length);
  assert.ok(rows >= 8, `${rows} rows on screen`);
  await page.close();
});

// The displayed picture of a letterboxed video: its box shrunk to the video's shape.
const PICTURE = `(() => {
  const v = document.querySelector(".viewer .viewer-video");
  const r = v.getBoundingClientRect();
  const scale = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
  const w = v.videoWidth * scale, h = v.videoHeight * scale;
  return { left: r.left + (r.width - w) / 2, top: r.top + (r.height - h) / 2, right: r.left + (r.width + w) / 2, bottom: r.top + (r.height + h) / 2, w, h };
})()`;

for (const [width, height] of [[960, 640], [1280, 720]]) {
  test(`the viewer at ${width} × ${height}: the whole picture on screen, an opaque panel over the page and the dock, playback that starts`, async () => {
    const page = await libraryPage([libraryClip({ id: "clip.mp4", duration_ms: 6000 })], { width, height });
    await page.click("#grid .clip-card .clip-meta");
    await page.waitForFunction(() => document.querySelector(".viewer .viewer-video")?.readyState >= 1);
    const picture = await page.evaluate(PICTURE);
    assert.ok(picture.left >= 0 && picture.top >= 48 && picture.right <= width && picture.bottom <= height, `picture ${JSON.stringify(picture)}`);
    assert.ok(Math.abs(picture.w / picture.h - 16 / 9) < 0.01, "the picture keeps its shape");
    const panel = await page.evaluate(() => {
      const scrim = getComputedStyle(document.querySelector(".viewer-scrim")).backgroundColor;
      const dock = document.querySelector(".dock").getBoundingClientRect();
      const onDock = document.elementFromPoint(dock.left + dock.width / 2, dock.top + dock.height / 2);
      const bar = document.querySelector(".viewer-bar").getBoundingClientRect();
      return { scrim, dockCovered: Boolean(onDock?.closest(".viewer")), barOnScreen: bar.bottom <= innerHeight };
    });
    assert.match(panel.scrim, /^rgb\(/, `the panel is opaque (${panel.scrim})`);
    assert.ok(panel.dockCovered && panel.barOnScreen, JSON.stringify(panel));
    await page.click('.viewer [data-v="play"]');
    await page.waitForFunction(() => document.querySelector(".viewer .viewer-video").currentTime > 0.5, null, { timeout: 5000 });
    await page.close();
  });
}

test("playback waits for its data with a spinner, then plays; I and O set the trim while the seek slider has the focus", async () => {
  const page = await libraryPage([libraryClip({ id: "clip.mp4", duration_ms: 6000 })]);
  let hold = true;
  const held = [];
  await page.route("**/media/**", async (route) => {
    if (hold) held.push(route);
    else await route.continue();
  });
  await page.click("#grid .clip-card .clip-meta");
  await page.click('.viewer [data-v="play"]');
  await page.waitForFunction(() => !document.querySelector(".viewer .stage-spinner").hidden, null, { timeout: 3000 });
  hold = false;
  for (const route of held.splice(0)) await route.continue();
  await page.waitForFunction(() => document.querySelector(".viewer .viewer-video").currentTime > 0.5, null, { timeout: 10000 });
  await page.waitForFunction(() => document.querySelector(".viewer .stage-spinner").hidden, null, { timeout: 3000 });

  const video = ".viewer .viewer-video";
  await page.$eval(video, (v) => v.pause());
  await page.$eval(video, (v) => (v.currentTime = 1.5));
  await page.waitForFunction(() => !document.querySelector(".viewer .viewer-video").seeking);
  await page.focus(".viewer .stage-seek");
  await page.keyboard.press("i");
  await page.$eval(video, (v) => (v.currentTime = 4));
  await page.waitForFunction(() => !document.querySelector(".viewer .viewer-video").seeking);
  await page.focus(".viewer .stage-seek");
  await page.keyboard.press("o");
  const trim = await page.$$eval(".viewer [data-handle]", (hs) => hs.map((h) => Number(h.getAttribute("aria-valuenow"))));
  assert.deepEqual(trim, [1500, 4000]);
  // The slider keeps its own keys: an arrow moves the position, it does not jump 5 s.
  const before = await page.$eval(video, (v) => v.currentTime);
  await page.keyboard.press("ArrowRight");
  const after = await page.$eval(video, (v) => v.currentTime);
  assert.ok(after - before < 1, `${before} → ${after}`);
  await page.close();
});

test("sizes: hundredths of a megabyte under one, whole megabytes, tenths of a gigabyte", async () => {
  const page = await b.page({ host: false });
  await page.goto(`${b.origin}/library.html`);
  const shown = await page.evaluate(async () => {
    const { size } = await import("/assets/library/format.js");
    return [0, 1, 24 * 1024, 24_000, 500 * 1024, 1024 ** 2 - 1, 1024 ** 2, 29.4 * 1024 ** 2, 1.25 * 1024 ** 3].map(size);
  });
  assert.deepEqual(shown, ["0 MB", "0.01 MB", "0.02 MB", "0.02 MB", "0.49 MB", "1.00 MB", "1 MB", "29 MB", "1.3 GB"]);
  await page.close();
});
