// The desktop bridge against the fake host: polling, news on the bus, window events, the
// settings write queue, the window's own commands, policy violations and the export contract.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser, calls, emitEvent, ready } from "./support/browser.js";
import { STORED_SETTINGS } from "./fake-host.js";

let b;
let page; // one page with the fake host and a fake clock, shared by the tests below
before(async () => {
  b = await openBrowser();
  page = await b.page({ host: {}, clock: true });
  await page.addInitScript(() => {
    // A violation before any module runs: the head script must keep it for the bridge.
    document.addEventListener("readystatechange", () => {
      if (document.readyState === "interactive") new Image().src = "https://blocked.invalid/early.png";
    });
  });
  await page.goto(`${b.origin}/library.html`);
  await page.clock.runFor(1000);
  await ready(page);
  // Everything the bus says, from now on.
  await page.evaluate(async () => {
    const { on } = await import("/assets/shared/index.js");
    window.__heard = [];
    for (const type of ["desktop:status", "desktop:game", "desktop:quiet", "desktop:clip-saved"]) {
      on(type, (data) => window.__heard.push([type, data]));
    }
  });
});
after(() => b.close());

const heard = (type) => page.evaluate((t) => window.__heard.filter(([x]) => x === t).map(([, d]) => d), type);
const setAnswer = (name, reply) => page.evaluate(([n, r]) => window.__FAKE_HOST__.setAnswer(n, r), [name, reply]);

test("status is asked 9 to 11 times in 10 s, by the bridge only", async () => {
  const before_ = (await calls(page, "status")).length;
  await page.clock.runFor(10_000);
  const all = await calls(page, "status");
  const n = all.length - before_;
  assert.ok(n >= 9 && n <= 11, `${n} status calls`);
  for (const c of all) assert.match(c.stack, /\/assets\/platform\/bridge\.js/);
  const outside = (await calls(page)).filter((c) => !/\/assets\/platform\//.test(c.stack));
  assert.deepEqual(outside.map((c) => c.name), [], "every command comes from the bridge");
});

test("desktop:status only on a change; desktop:game and desktop:quiet follow the game and the focus", async () => {
  const start = (await heard("desktop:status")).length;
  await page.clock.runFor(3000);
  assert.equal((await heard("desktop:status")).length, start, "no news while nothing changes");
  await setAnswer("status", { ok: { state: "buffering", game: "Elden Ring", recording_seconds: 0, buffer_target_seconds: 90 } });
  await page.clock.runFor(3000);
  const statuses = (await heard("desktop:status")).slice(start);
  assert.equal(statuses.length, 1);
  assert.equal(statuses[0].state, "buffering");
  assert.match(statuses[0].text, /Elden Ring/);
  assert.deepEqual((await heard("desktop:game")).at(-1), "Elden Ring");
  assert.notEqual((await heard("desktop:quiet")).at(-1), true, "the page has the focus");
  await page.evaluate(() => {
    document.hasFocus = () => false;
    window.dispatchEvent(new Event("blur"));
  });
  await page.clock.runFor(1000);
  assert.equal((await heard("desktop:quiet")).at(-1), true);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("is-quiet")), true);
  await page.evaluate(() => {
    document.hasFocus = () => true;
    window.dispatchEvent(new Event("focus"));
  });
  assert.equal((await heard("desktop:quiet")).at(-1), false);
  await setAnswer("status", { ok: { state: "idle", game: null, recording_seconds: 0, buffer_target_seconds: 90 } });
  await page.clock.runFor(1000);
});

test("clip-saved reloads the library and tells the bus", async () => {
  const lists = (await calls(page, "library_list")).length;
  const saved = (await heard("desktop:clip-saved")).length;
  await emitEvent(page, "nurvo://clip-saved", { path: "D:\\Clips\\a.mp4", file_name: "a.mp4", bytes: 1, duration_ms: 1, modified: 1, width: 1, height: 1 });
  await page.clock.runFor(100);
  assert.equal((await calls(page, "library_list")).length, lists + 1);
  assert.equal((await heard("desktop:clip-saved")).length, saved + 1);
});

for (const code of ["no_encoder", "buffer_reset"]) {
  test(`warning ${code} shows a bell toast for 8 s`, async () => {
    await emitEvent(page, "nurvo://warning", code);
    const toast = page.locator(".toast.is-warning").last();
    await toast.waitFor();
    assert.equal(await page.evaluate(() => [...document.querySelectorAll(".toast.is-warning")].at(-1).querySelectorAll("svg").length), 1, "a bell");
    assert.ok((await toast.textContent()).length > 10);
    await page.clock.runFor(7900);
    assert.equal(await toast.count(), 1);
    await page.clock.runFor(200);
    assert.equal(await page.locator(".toast.is-warning").count(), 0);
  });
}

test("files dropped on the window open the import sheet with their paths", async () => {
  await emitEvent(page, "host:drag-drop", { paths: ["D:\\in\\one.mp4", "D:\\in\\two #2.mp4"] });
  await page.locator(".sheet-import:not([hidden])").waitFor();
  assert.deepEqual(await page.locator(".import-path").allTextContents(), ["D:\\in\\one.mp4", "D:\\in\\two #2.mp4"]);
  await page.keyboard.press("Escape");
});

test("the window buttons, a press on the top bar and a double click call the window's commands", async () => {
  const n = (await calls(page)).length;
  for (const w of ["minimize", "maximize", "close"]) await page.click(`[data-win="${w}"]`);
  await page.mouse.move(700, 24);
  await page.mouse.down();
  await page.mouse.up();
  await page.dblclick(".brand-word");
  await page.clock.runFor(10);
  const names = (await calls(page)).slice(n).map((c) => c.name).filter((x) => x.startsWith("host:"));
  assert.deepEqual(names, [
    "host:window.minimize",
    "host:window.toggle_maximize",
    "host:window.close",
    "host:window.start_dragging",
    "host:window.start_dragging",
    "host:window.internal_toggle_maximize",
  ]);
});

test("policy violations reach the log as csp lines, the early one included", async () => {
  await page.evaluate(() => {
    const img = new Image();
    img.src = "https://blocked.invalid/late.png";
    document.body.append(img);
  });
  await page.clock.runFor(100);
  await page.waitForFunction(() => window.__FAKE_HOST__.log.filter((c) => c.name === "log_ui").length >= 2);
  const lines = (await calls(page, "log_ui")).map((c) => `${c.args.level} ${c.args.message}`);
  assert.ok(lines.includes("warn csp: img-src https://blocked.invalid/early.png"), lines.join("\n"));
  assert.ok(lines.includes("warn csp: img-src https://blocked.invalid/late.png"), lines.join("\n"));
});

test("two quick settings changes (welcome and sheet) are two whole-record writes in order", async () => {
  await page.evaluate(async () => {
    const shared = await import("/assets/shared/index.js");
    shared.openSheet("welcome");
    document.querySelector("#welcome-next").click();
  });
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.querySelector('[data-w="microphone"]').checked); // the stored values arrived
  const n = (await calls(page)).length;
  await page.evaluate(async () => {
    const shared = await import("/assets/shared/index.js");
    document.querySelector('[data-w="microphone"]').click(); // microphone off
    shared.openSheet("settings", "buffer"); // closes the welcome: finished
    document.querySelector('.sheet-settings [data-key="buffer.always"]').click(); // always on
  });
  await page.clock.runFor(100);
  await page.waitForFunction((k) => window.__FAKE_HOST__.log.slice(k).filter((c) => c.name === "set_settings").length >= 3, n);
  const seq = (await calls(page)).slice(n).filter((c) => c.name === "get_settings" || c.name === "set_settings");
  const writes = seq.filter((c) => c.name === "set_settings");
  // Each write follows its own read: get, set, get, set, …
  const pairs = seq.map((c) => c.name).join(",").replace(/get_settings,set_settings/g, "P");
  assert.match(pairs, /^(get_settings,)*P(,(get_settings,)*P)*(,get_settings)*$/, pairs);
  const last = writes.at(-1).args.settings;
  assert.equal(writes[0].args.settings.audio.microphone, false);
  assert.equal(last.audio.microphone, false, "the first change survives the later writes");
  assert.equal(last.buffer.always, true);
  assert.equal(last.ui.welcome_done, true);
  for (const w of writes) {
    assert.equal(w.args.settings.video.bitrate_kbps, STORED_SETTINGS.video.bitrate_kbps);
    assert.equal(w.args.settings.storage.clips_dir, STORED_SETTINGS.storage.clips_dir);
  }
  const expected = structuredClone(STORED_SETTINGS);
  expected.audio.microphone = false;
  expected.buffer.always = true;
  expected.ui.welcome_done = true;
  assert.deepEqual(last, expected, "nothing else changed");
  await page.keyboard.press("Escape");
});

test("the export contract: ids encoded, progress per job, cancellation as a rejection", async () => {
  const result = await page.evaluate(async () => {
    window.__FAKE_HOST__.setAnswer("clip_export", { err: "cancelled" });
    const { start } = await import("/assets/platform/index.js");
    const { library } = start({});
    const seen = [];
    const job = library.exportClip("a #1 ü+%.mp4", { job: "j1", start_ms: 1000, end_ms: null, mode: "full", target: "file", dest: "Boss.mp4" }, (p, paused) =>
      seen.push([p, paused]),
    );
    window.__FAKE_HOST__.emit("export-progress", { job: "other", p: 0.5 });
    window.__FAKE_HOST__.emit("export-progress", { job: "j1", p: 0.25 });
    window.__FAKE_HOST__.emit("export-progress", { job: "j1", p: 0.25, paused: true });
    const error = await job.then(() => null, (e) => e.message);
    await library.saveThumb("a #1 ü+%.mp4", new Uint8Array([0xff, 0xd8, 0xff]));
    return { error, seen, clip: library.clipUrl("a #1 ü+%.mp4"), thumb: library.thumbUrl("00ff00ff00ff00ff") };
  });
  assert.match(result.error, /cancelled/);
  assert.deepEqual(result.seen, [[0.25, false], [0.25, true]]);
  assert.equal(result.clip, `nurvo://localhost/clip/${encodeURIComponent("a #1 ü+%.mp4")}`);
  assert.equal(result.thumb, "nurvo://localhost/thumb/00ff00ff00ff00ff.jpg");
  const exp = (await calls(page, "clip_export")).at(-1);
  assert.deepEqual(exp.args, { job: "j1", request: { id: "a #1 ü+%.mp4", start_ms: 1000, end_ms: null, mode: "full", target: "file", dest: "Boss.mp4" } });
  const thumb = (await calls(page, "library_save_thumb")).at(-1);
  assert.deepEqual(thumb.headers, { "x-clip-id": encodeURIComponent("a #1 ü+%.mp4") });
});

test("ui_ready gets the theme in force, and the core's theme leads the stored one", async () => {
  for (const [core, scheme, want] of [
    ["light", "dark", "light"],
    ["system", "light", "light"],
    ["system", "dark", "dark"],
  ]) {
    const settings = structuredClone(STORED_SETTINGS);
    settings.ui.theme = core;
    const p = await b.page({ host: { settings }, colorScheme: scheme, storage: { "nurvo-theme": "dark" } });
    await p.goto(`${b.origin}/library.html`);
    await p.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "ui_ready"));
    assert.deepEqual((await calls(p, "ui_ready")).map((c) => c.args), [{ theme: want, seq: 1 }]);
    assert.equal(await p.evaluate(() => localStorage.getItem("nurvo-theme")), core);
    assert.equal(await p.evaluate(() => document.documentElement.dataset.theme), want);
    await p.context().close();
  }
});

test("a page that is not shown yet draws no frame and still sends ui_ready", async () => {
  // The window is built hidden and shown by ui_ready: its view reports itself hidden and its
  // animation frames never come.
  const p = await b.page({ host: {} });
  await p.addInitScript(() => {
    Object.defineProperty(Document.prototype, "visibilityState", { get: () => "hidden" });
    window.requestAnimationFrame = () => 0;
  });
  await p.goto(`${b.origin}/library.html`);
  await p.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "ui_ready"), null, { timeout: 5000 });
  assert.deepEqual((await calls(p, "ui_ready")).map((c) => c.args), [{ theme: "dark", seq: 1 }]);
  await p.context().close();
});

test("each theme change after the first report is reported again, numbered across the window's pages", async () => {
  const p = await b.page({ host: {} });
  await p.goto(`${b.origin}/library.html`);
  await p.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "ui_ready"));
  await p.evaluate(async () => (await import("/assets/shared/index.js")).setTheme("light"));
  await p.waitForFunction(() => window.__FAKE_HOST__.log.filter((c) => c.name === "ui_ready").length === 2);
  assert.deepEqual((await calls(p, "ui_ready")).map((c) => c.args), [{ theme: "dark", seq: 1 }, { theme: "light", seq: 2 }]);
  // The next page of the same window goes on from there, so its report is never taken as late.
  await p.goto(`${b.origin}/library.html`);
  await p.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "ui_ready"));
  assert.deepEqual((await calls(p, "ui_ready")).map((c) => c.args), [{ theme: "dark", seq: 3 }]);
  await p.context().close();
});

test("in a plain browser the bridge gives nothing and the library shows simulated clips", async () => {
  const blank = await b.page();
  await blank.goto(`${b.origin}/assets/shared/README.md`);
  const standard = new Set(await blank.evaluate(() => Object.keys(window)));
  const p = await b.page();
  await p.goto(`${b.origin}/library.html`);
  await ready(p);
  assert.ok((await p.locator(".clip-card").count()) > 0);
  const extra = (await p.evaluate(() => Object.keys(window))).filter((k) => !standard.has(k));
  assert.deepEqual(extra, ["__NURVO_CSP__"], "no backend (or anything else) put on window");
  assert.equal(await p.evaluate(async () => (await import("/assets/platform/index.js")).start({})), null);
  assert.equal(await p.evaluate(() => "nurvo" in window), false);
  await p.context().close();
  await blank.context().close();
});
