// The details a user meets in the window, against the fake host at 1280 × 720 and 960 × 640:
// the top bar's indicator and its hint, the settings' buffer labels (the names the core's idle
// text points to), the viewer after a trim saved in place, the volume and export controls, the
// card menu, the header's buttons and counts, the page's end clear of the dock, the settings
// tabs, the storage meter and the default folder, a clip without a game, and the first frame
// before any data. Screenshots of the states before and after go to the build folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, stat } from "node:fs/promises";
import path from "node:path";
import { openBrowser, calls, emitEvent, ready } from "./support/browser.js";
import { UI_DIR } from "./support/server.js";
import { STORED_SETTINGS } from "./fake-host.js";
import { libraryClip, manyClips, listing, collection } from "./support/clips.js";

const OUT = process.env.NURVO_SCREENSHOTS ?? path.join(UI_DIR, "..", "build", "ui-screenshots");
const SIZES = [
  [1280, 720],
  [960, 640],
];
const MiB = 1024 ** 2;
const GiB = 1024 ** 3;

let b;
before(async () => {
  b = await openBrowser();
  await mkdir(OUT, { recursive: true });
});
after(() => b.close());

const setAnswer = (p, name, reply) => p.evaluate(([n, r]) => window.__FAKE_HOST__.setAnswer(n, r), [name, reply]);
const hold = (p, name) => p.evaluate((n) => window.__FAKE_HOST__.hold(n), name);
const release = (p, name, reply) => p.evaluate(([n, r]) => window.__FAKE_HOST__.release(n, r), [name, reply]);
const waiting = (p, name) => p.evaluate((n) => window.__FAKE_HOST__.waiting(n), name);

async function shot(page, name) {
  const { width, height } = page.viewportSize();
  const file = path.join(OUT, `details-${name}-${width}x${height}.png`);
  await page.screenshot({ path: file });
  assert.ok((await stat(file)).size > 1000, file);
}

// The window's page on `list`, with the fake host; `host` adds answers and settings.
async function windowPage([width, height], list, host = {}, extra = {}) {
  const answers = { library_list: { ok: list }, library_stamp: { ok: list.stamp }, ...(host.answers ?? {}) };
  const page = await b.page({ viewport: { width, height }, reducedMotion: "reduce", host: { ...host, answers }, ...extra });
  await page.goto(`${b.origin}/library.html`, { timeout: 60000 });
  await ready(page);
  await page.waitForFunction(() => document.getElementById("summary").textContent !== "");
  return page;
}

const openSettings = (page, cat) => page.evaluate(async (c) => (await import("/assets/shared/index.js")).openSheet("settings", c), cat);

// A colour as the page resolves it (a token's value or any CSS colour).
const resolve = (page, colour) =>
  page.evaluate((c) => {
    const probe = document.createElement("i");
    probe.style.color = c;
    document.body.append(probe);
    const out = getComputedStyle(probe).color;
    probe.remove();
    return out;
  }, colour);

// A C++ string constant of the core, its literals joined and its escapes read, so the pages are
// checked against the texts the program really shows.
async function coreText(file, pattern) {
  const source = await readFile(path.join(UI_DIR, "..", file), "utf8");
  const found = pattern.exec(source);
  assert.ok(found, `${pattern} in ${file}`);
  const literals = [...found[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join("");
  return literals.replace(/\\u([0-9a-fA-F]{4})/g, (_, h) => String.fromCharCode(parseInt(h, 16))).replace(/\\(.)/g, "$1");
}

// ---- The top bar's indicator ---------------------------------------------------------------

for (const size of SIZES) {
  test(`the indicator's dot follows the state and its hint leaves with the pointer, ${size.join("×")}`, async () => {
    const page = await windowPage(size, listing([libraryClip({ id: "a.mp4" })]));
    const state = () =>
      page.$eval("#rec-status", (el) => ({
        state: el.dataset.state,
        text: el.querySelector("#rec-text").textContent,
        dot: getComputedStyle(el.querySelector(".rec-dot")).backgroundColor,
      }));
    const green = await resolve(page, "var(--ok)");
    const accent = await resolve(page, "var(--accent)");
    const until = (want) => page.waitForFunction((w) => document.getElementById("rec-status").dataset.state === w, want);

    await until("idle");
    const idle = await state();
    assert.equal(idle.text, "60 s");
    assert.notEqual(idle.dot, green, "an idle recorder's dot is not green");
    assert.notEqual(idle.dot, accent);
    await shot(page, "indicator-idle");

    await setAnswer(page, "status", { ok: { state: "buffering", game: null, recording_seconds: 0, buffer_target_seconds: 60 } });
    await until("buffering");
    assert.deepEqual(await state(), { state: "buffering", text: "60 s", dot: green });
    await shot(page, "indicator-buffering");

    await setAnswer(page, "status", { ok: { state: "paused", game: null, recording_seconds: 0, buffer_target_seconds: 60 } });
    await until("paused");
    const paused = await state();
    assert.ok(paused.dot !== green && paused.dot !== accent, `a paused recorder's dot (${paused.dot})`);

    await setAnswer(page, "status", { ok: { state: "recording", game: null, recording_seconds: 75, buffer_target_seconds: 60 } });
    await until("recording");
    assert.deepEqual(await state(), { state: "recording", text: "1:15", dot: accent });

    // The hint names the state and goes once the pointer leaves; no system tooltip on the bar.
    const hint = () =>
      page.$eval("#rec-status", (el) => ({ text: el.dataset.hint, shown: getComputedStyle(el, "::after").visibility === "visible" }));
    await page.hover("#rec-status");
    assert.deepEqual(await hint(), { text: "Replay buffer · Recording full session 1:15", shown: true });
    await page.mouse.move(size[0] / 2, size[1] / 2);
    assert.equal((await hint()).shown, false);
    assert.deepEqual(await page.$$eval("header[data-titlebar] [title]", (els) => els.map((e) => e.title)), []);
    await page.context().close();
  });
}

// ---- The settings' buffer labels -----------------------------------------------------------

test("the idle text's Settings → Buffer → toggle names a tab and a switch of the settings sheet", async () => {
  const idle = await coreText("service/capture/clips.h", /idle_text\s*=\s*([\s\S]*?);/);
  const [, tabName, toggleName] = /Settings → (.+?) → "(.+?)"/.exec(idle) ?? [];
  assert.deepEqual([tabName, toggleName], ["Buffer", "Always record the screen"]);
  for (const size of SIZES) {
    const page = await windowPage(size, listing([]));
    await openSettings(page);
    const tab = page.locator(".cat-tab", { hasText: new RegExp(`^${tabName}$`) });
    assert.equal(await tab.count(), 1, `one tab named ${tabName}`);
    await tab.click();
    const row = page.locator(".sheet-settings .row", { has: page.locator(".row-title", { hasText: new RegExp(`^${toggleName}$`) }) });
    assert.equal(await row.count(), 1, `one row named ${toggleName}`);
    assert.equal(await row.locator('input[type="checkbox"]').getAttribute("data-key"), "buffer.always");
    assert.equal(await row.isVisible(), true);
    await shot(page, "settings-buffer-labels");
    await page.context().close();
  }
});

// ---- The viewer ----------------------------------------------------------------------------

test("after a trim saved in place the viewer shows the new length, size and timeline", async () => {
  for (const size of SIZES) {
    const clip = libraryClip({ id: "Trim me.mp4", duration_ms: 20_000, bytes: 1_038_090, markers: [2000, 15_000] });
    const page = await windowPage(size, listing([clip]));
    await page.click(".clip-card .clip-title");
    await page.waitForSelector(".viewer");
    const view = () =>
      page.evaluate(() => ({
        facts: document.querySelector(".viewer-facts").textContent,
        time: document.querySelector(".stage-time").textContent,
        seekMax: document.querySelector(".stage-seek").max,
        labels: [...document.querySelectorAll(".trim-label")].map((l) => l.textContent),
        marks: document.querySelectorAll(".trim-mark").length,
        job: [document.querySelector(".viewer-job").dataset.state, document.querySelector(".job-text").textContent],
      }));
    const old = await view();
    assert.match(old.facts, /0:20 · 0\.99 MB$/);
    assert.equal(old.seekMax, "20000");
    await shot(page, "viewer-before-save");

    await page.focus(".trim-handle.is-in");
    for (let i = 0; i < 2; i++) await page.keyboard.press("Shift+ArrowRight");
    await hold(page, "clip_export");
    await page.click('[data-v="save"]');
    await page.waitForFunction(() => window.__FAKE_HOST__.waiting("clip_export") === 1);
    const trimmed = libraryClip({ id: "Trim me.mp4", duration_ms: 8000, bytes: 420_000, markers: [4000] });
    await setAnswer(page, "library_list", { ok: listing([trimmed], [], { stamp: "0000000000000002" }) });
    await release(page, "clip_export", { ok: { job: "x", id: "Trim me.mp4", path: "/c/Trim me.mp4", bytes: 420_000, duration_ms: 8000, reencoded: false, detail: null } });
    await page.waitForFunction(() => document.querySelector(".viewer-facts")?.textContent.includes("0:08"));
    const now = await view();
    assert.match(now.facts, /0:08 · 0\.40 MB$/);
    assert.equal(now.seekMax, "8000");
    assert.match(now.time, /\/ 0:08/);
    assert.ok(!now.labels.some((l) => /0:1\d|0:20/.test(l)), `the timeline ends at 0:08 (${now.labels})`);
    assert.equal(now.marks, 1, "the marks of the trimmed clip");
    assert.deepEqual(now.job, ["finished", "Saved"]);
    assert.match(await page.getAttribute(".viewer-video", "src"), /Trim%20me\.mp4$/);
    await shot(page, "viewer-after-save");
    await page.context().close();
  }
});

for (const size of SIZES) {
  test(`the volume is a speaker and a short slider; the export buttons stay put as their status shows, ${size.join("×")}`, async () => {
    const page = await windowPage(size, listing([libraryClip({ id: "clip.mp4", duration_ms: 30_000 })]));
    await page.click(".clip-card .clip-title");
    await page.waitForSelector(".viewer");
    const controls = await page.evaluate(() => ({
      speaker: Boolean(document.querySelector(".stage-volume-box svg")),
      volume: document.querySelector(".stage-volume").getBoundingClientRect().width,
      seek: document.querySelector(".stage-seek").getBoundingClientRect().width,
    }));
    assert.ok(controls.speaker, "a speaker marks the volume");
    assert.ok(controls.volume <= 80 && controls.seek >= 4 * controls.volume, JSON.stringify(controls));

    const boxes = () =>
      page.$$eval('.viewer-bar [data-v^="export-"]', (els) => els.map((e) => JSON.stringify(e.getBoundingClientRect())));
    const still = await boxes();
    await shot(page, "export-idle");
    await hold(page, "clip_export");
    await page.click('[data-v="export-file"]');
    await page.waitForFunction(() => window.__FAKE_HOST__.waiting("clip_export") === 1);
    assert.equal(await page.textContent(".viewer-job .job-text"), "Choose where to save it…");
    assert.deepEqual(await boxes(), still, "the status text moved no button");
    const job = (await calls(page, "clip_export")).at(-1).args.job;
    await emitEvent(page, "export-progress", { job, p: 0.42 });
    await page.waitForFunction(() => document.querySelector(".viewer-job").dataset.state === "running");
    assert.deepEqual(await boxes(), still, "the progress moved no button");
    await shot(page, "export-running");
    await release(page, "clip_export", { ok: { job, id: null, path: "/home/me/Videos/clip (2).mp4", bytes: 1, duration_ms: 1 } });
    await page.waitForFunction(() => document.querySelector(".viewer-job").dataset.state === "done");
    assert.deepEqual(await boxes(), still, "the done actions moved no button");
    await shot(page, "export-done");
    await page.context().close();
  });
}

// ---- Layout --------------------------------------------------------------------------------

for (const size of SIZES) {
  test(`the card menu's items stand on one line each; "New collection" is as tall as its neighbours, ${size.join("×")}`, async () => {
    const clips = [libraryClip({ id: "a.mp4", favorite: true }), libraryClip({ id: "b.mp4" })];
    const cols = [collection("c1", "Best moments of the season", []), collection("c2", "Cars", [])];
    const page = await windowPage(size, listing(clips, cols));
    const heights = await page.evaluate(() => ["#new-collection", '.page-actions [data-sheet="import"]', '.page-actions [data-sheet="settings"]'].map((s) => document.querySelector(s).getBoundingClientRect().height));
    assert.ok(heights.every((h) => Math.abs(h - heights[1]) < 1), `heights ${heights}`);
    await page.hover('.clip-card[data-id="a.mp4"]');
    await page.click('.clip-card[data-id="a.mp4"] [data-act="menu"]');
    const items = await page.$$eval(".menu button", (els) =>
      els.map((e) => {
        const label = e.querySelector(".menu-label");
        const hint = e.querySelector(".menu-hint")?.getBoundingClientRect();
        const box = label.getBoundingClientRect();
        return { text: label.textContent, height: e.getBoundingClientRect().height, cut: label.scrollWidth > label.clientWidth, overlap: Boolean(hint && hint.left < box.right) };
      }),
    );
    assert.ok(items.some((i) => i.text === "Remove from favourites"));
    for (const item of items) assert.deepEqual([item.text, item.height, item.cut, item.overlap], [item.text, 32, false, false]);
    const menu = await page.$eval(".menu", (m) => m.getBoundingClientRect().toJSON());
    assert.ok(menu.left >= 0 && menu.right <= size[0], `the menu stays in the window (${JSON.stringify(menu)})`);
    await shot(page, "card-menu");
    await page.context().close();
  });
}

test("every count follows the plural rule of the page's language", async () => {
  const ROWS = [
    { lang: "en", n: 1, summary: "1 clip in D:\\Clips", count: "1 clip", selected: "1 selected", crash: "Nurvo closed unexpectedly (1 report)", scan: "1 entry could not be read (bad?)" },
    { lang: "en", n: 2, summary: "2 clips in D:\\Clips", count: "2 clips", selected: "2 selected", crash: "Nurvo closed unexpectedly (2 reports)", scan: "2 entries could not be read (bad?)" },
    { lang: "es", n: 1, summary: "1 clip en D:\\Clips", count: "1 clip", selected: "1 seleccionado", crash: "Nurvo se cerró inesperadamente (1 informe)", scan: "No se pudo leer 1 entrada (bad?)" },
    { lang: "es", n: 2, summary: "2 clips en D:\\Clips", count: "2 clips", selected: "2 seleccionados", crash: "Nurvo se cerró inesperadamente (2 informes)", scan: "No se pudieron leer 2 entradas (bad?)" },
  ];
  for (const row of ROWS) {
    const settings = structuredClone(STORED_SETTINGS);
    settings.ui.language = row.lang;
    const clips = manyClips(row.n);
    const scan = { listed: row.n, truncated: false, other_videos: 0, other_video_names: [], unreadable: row.n, unreadable_names: ["bad?"], error: null };
    const crashes = Array.from({ length: row.n }, (_, i) => ({ id: `r${i}`, time: "2026-03-07 21:00", summary: "panic" }));
    const page = await windowPage(SIZES[0], listing(clips, [], { scan }), { settings, answers: { crash_pending: { ok: crashes } } });
    await page.waitForFunction((l) => document.documentElement.lang === l, row.lang);
    await page.waitForFunction((n) => document.querySelectorAll("#grid .clip-card").length === n, row.n);
    for (const clip of clips) await page.click(`.clip-card[data-id="${clip.id}"] [data-act="select"]`);
    await page.waitForSelector(".crash-title");
    const shown = await page.evaluate(() => ({
      summary: document.getElementById("summary").textContent,
      count: document.getElementById("count").textContent,
      selected: document.getElementById("selcount").textContent,
      crash: document.querySelector(".crash-title").textContent,
      scan: document.getElementById("scan-note").textContent,
    }));
    const { lang, n, ...want } = row;
    assert.deepEqual(shown, want, `${lang}, ${n}`);
    await page.context().close();
  }
});

for (const size of SIZES) {
  test(`the page's end, and a card reached by the keyboard, stay clear of the dock and the selection bar, ${size.join("×")}`, async () => {
    const page = await windowPage(size, listing(manyClips(14)));
    await page.waitForFunction(() => document.querySelectorAll("#grid .clip-card").length === 14);
    const clearance = (over) =>
      page.evaluate(async (sel) => {
        window.scrollTo(0, document.scrollingElement.scrollHeight);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const last = [...document.querySelectorAll("#grid .clip-card")].at(-1).getBoundingClientRect();
        return document.querySelector(sel).getBoundingClientRect().top - last.bottom;
      }, over);
    const dockGap = await clearance("#dock");
    assert.ok(dockGap >= 16, `the last row ends ${dockGap} px above the dock`);
    await shot(page, "page-end");
    await page.click('.clip-card:last-of-type [data-act="select"]');
    await page.waitForSelector("#selbar:not([hidden])");
    const barGap = await clearance("#selbar");
    assert.ok(barGap >= 16, `the last row ends ${barGap} px above the selection bar`);
    await shot(page, "page-end-selection");
    // A card focused from the keyboard is scrolled above the dock.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.keyboard.press("Escape");
    const focused = await page.evaluate(async () => {
      const card = document.querySelectorAll("#grid .clip-card")[5];
      card.focus();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return document.getElementById("dock").getBoundingClientRect().top - card.getBoundingClientRect().bottom;
    });
    assert.ok(focused >= 0, `a focused card ends ${focused} px above the dock`);
    await page.context().close();
  });

  test(`the settings tabs all fit, with no scroll bar, the highlight under the chosen one, ${size.join("×")}`, async () => {
    const page = await windowPage(size, listing([]));
    const bar = (cat) =>
      page.$eval(".catbar", (el, c) => {
        const tab = el.querySelector(`.cat-tab[data-cat="${c}"]`).getBoundingClientRect();
        const mark = el.querySelector(".cat-indicator").getBoundingClientRect();
        const tabs = [...el.querySelectorAll(".cat-tab")].map((t) => t.getBoundingClientRect());
        const box = el.getBoundingClientRect();
        return {
          scrollBar: el.offsetHeight - el.clientHeight - parseFloat(getComputedStyle(el).borderBottomWidth),
          allIn: el.scrollWidth <= el.clientWidth && tabs.every((t) => t.left >= box.left && t.right <= box.right),
          marked: Math.abs(mark.left - tab.left) < 1 && Math.abs(mark.width - tab.width) < 1,
          named: el.querySelector(`.cat-tab[data-cat="${c}"] .cat-label`).getBoundingClientRect().width > 0,
          labelled: [...el.querySelectorAll(".cat-tab")].every((t) => t.getAttribute("aria-label")),
        };
      }, cat);
    const want = { scrollBar: 0, allIn: true, marked: true, named: true, labelled: true };
    await openSettings(page, "general");
    assert.deepEqual(await bar("general"), want);
    await shot(page, "settings-tabs");
    await page.click('.cat-tab[data-cat="about"]');
    assert.deepEqual(await bar("about"), want);
    await shot(page, "settings-tabs-about");
    await page.context().close();
  });
}

// ---- Storage -------------------------------------------------------------------------------

test("the storage meter scales to the size limit and follows a change of folder; the default folder is the core's", async () => {
  for (const size of SIZES) {
    const settings = structuredClone(STORED_SETTINGS);
    settings.storage.cleanup = { mode: "above_gb", value: 200 };
    const small = listing([libraryClip({ id: "a.mp4", bytes: 4 * MiB })]);
    const page = await windowPage(size, small, { settings, answers: { library_pick_folder: { ok: "E:\\New clips" } } });
    await openSettings(page, "storage");
    const meter = () =>
      page.$eval(".storage-meter", (el) => ({
        hidden: el.hidden,
        clips: parseFloat(el.querySelector(".meter-clips").style.width),
        legend: [...el.querySelectorAll(".meter-legend span")].map((s) => s.textContent),
        folder: document.getElementById("folder-path").textContent,
      }));
    await page.waitForFunction(() => !document.querySelector(".storage-meter").hidden);
    const before_ = await meter();
    assert.ok(before_.clips > 0 && before_.clips < 0.01, `4 MB of 200 GB is ${before_.clips}% wide`);
    assert.deepEqual(before_.legend, ["Clips · 4 MB", "Sessions · 0 MB", "Limit · 200 GB"]);
    await shot(page, "storage-before-folder-change");

    await setAnswer(page, "library_list", { ok: { ...listing([libraryClip({ id: "big.mp4", bytes: 100 * GiB })]), dir: "E:\\New clips" } });
    await page.click("#folder-change");
    await page.waitForFunction(() => document.getElementById("folder-path").textContent === "E:\\New clips");
    await page.waitForFunction(() => document.querySelector(".meter-clips").style.width === "50%");
    assert.deepEqual((await meter()).legend, ["Clips · 100 GB", "Sessions · 0 MB", "Limit · 200 GB"]);
    await shot(page, "storage-after-folder-change");
    await page.context().close();
  }

  const settings = structuredClone(STORED_SETTINGS);
  settings.storage.clips_dir = null;
  const page = await windowPage(SIZES[0], { ...listing([]), dir: "/home/me/Videos/Nurvo" }, { settings });
  await openSettings(page, "storage");
  await page.waitForFunction(() => document.getElementById("folder-path").textContent === "/home/me/Videos/Nurvo (the default)");
  await shot(page, "storage-default-folder");
  await page.context().close();
});

// ---- A clip without a game -----------------------------------------------------------------

test("a clip without a game is named on its card as the saved notice names it", async () => {
  const notice = await coreText("service/capture/clips.cpp", /game \? \*game : std::string\(("[^"]*")\)/);
  for (const size of SIZES) {
    const page = await windowPage(size, listing([libraryClip({ id: "Desktop 2026-03-07.mp4", game: null })]));
    await page.waitForSelector(".clip-card");
    assert.equal(await page.textContent(".clip-card .clip-game"), notice);
    await page.selectOption("#group", "game");
    assert.equal(await page.textContent(".group-head"), `${notice}1`);
    await shot(page, "clip-without-game");
    await page.context().close();
  }
});

// ---- The first frame -----------------------------------------------------------------------

for (const size of SIZES) {
  test(`the frame shows and the window is told it is ready before any data comes, then fills in, ${size.join("×")}`, async () => {
    const page = await b.page({ viewport: { width: size[0], height: size[1] }, reducedMotion: "reduce", host: { answers: { library_list: { ok: listing(manyClips(6)) } } } });
    await page.addInitScript(() => {
      for (const name of ["get_settings", "library_list", "status"]) window.__FAKE_HOST__.hold(name);
    });
    await page.goto(`${b.origin}/library.html`);
    await page.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "ui_ready"), null, { timeout: 5000 });
    await ready(page);
    assert.ok((await waiting(page, "get_settings")) > 0 && (await waiting(page, "library_list")) > 0, "nothing has answered yet");
    assert.equal(await page.isVisible("#dock"), true);
    assert.equal(await page.isVisible(".loading-note"), true);
    assert.equal(await page.textContent(".loading-note"), "Loading your clips…");
    assert.equal(await page.getAttribute("#rec-status", "data-state"), "idle", "an unknown state is not shown as active");
    await shot(page, "first-frame-waiting");

    while (await release(page, "library_list", { ok: listing(manyClips(6)) }));
    await page.waitForFunction(() => document.querySelectorAll("#grid .clip-card").length === 6);
    assert.equal(await page.isVisible(".loading-note"), false);
    const settings = structuredClone(STORED_SETTINGS);
    while (await release(page, "get_settings", { ok: settings }));
    while (await release(page, "status", { ok: { state: "buffering", game: null, recording_seconds: 0, buffer_target_seconds: 60 } }));
    await page.waitForFunction(() => document.getElementById("rec-status").dataset.state === "buffering");
    await shot(page, "first-frame-filled");
    assert.deepEqual(page.errors ?? [], []);
    await page.context().close();
  });
}
