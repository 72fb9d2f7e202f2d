// The feature modules against the fake host: settings, shortcut capture, the clips folder,
// updates, the welcome, sharing, the recorder, escaping of data, and a policy-clean run.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser, calls, emitEvent, ready } from "./support/browser.js";
import { STORED_SETTINGS, UPDATE_IDLE } from "./fake-host.js";

const XSS = '<img src=x onerror="window.__pwned=1">';
const STABLE_BUILD = { account: false, dayFirst: true, discord: true, hour12: false, key: "production", name: "Nurvo", version: "1.1.0" };

let b;
let page; // the window's page with the fake host
before(async () => {
  b = await openBrowser();
  page = await b.page({ host: {} });
  await page.goto(`${b.origin}/library.html#settings/video`);
  await ready(page);
});
after(() => b.close());

const setAnswer = (p, name, reply) => p.evaluate(([n, r]) => window.__FAKE_HOST__.setAnswer(n, r), [name, reply]);
const since = async (p, n, name) => (await calls(p)).slice(n).filter((c) => !name || c.name === name);
const count = async (p) => (await calls(p)).length;

function leafPaths(object, prefix = "") {
  return Object.entries(object).flatMap(([k, v]) =>
    v && typeof v === "object" && !Array.isArray(v) ? leafPaths(v, `${prefix}${k}.`) : [`${prefix}${k}`],
  );
}

test("#settings/video opens the video category; every setting a user sets has its control", async () => {
  assert.equal(await page.getAttribute(".sheet-settings", "data-cat"), "video");
  assert.equal(await page.isVisible('[data-section="video"]'), true);
  const paths = leafPaths(STORED_SETTINGS).filter((p) => p !== "version" && p !== "ui.welcome_done");
  const missing = await page.evaluate(
    (list) =>
      list.filter(
        (p) =>
          !document.querySelector(
            `[data-key="${p}"], [data-hotkey="${p}"], [data-key-cards="${p}"], [data-key-list="${p}"], [data-key-button="${p}"]`,
          ),
      ),
    paths,
  );
  assert.deepEqual(missing, []);
  for (const sel of ["#update-card", "#account-card", ".theme-cards", ".quality-cards", ".meter", "#games-add", "#game-now", "#buffer-number", '[data-sheet="welcome"]']) {
    assert.equal(await page.locator(`.sheet-settings ${sel}`).count(), 1, sel);
  }
  const cats = await page.locator(".sheet-settings .cat-tab").evaluateAll((els) => els.map((e) => e.dataset.cat));
  assert.ok(cats.includes("buffer") && cats.includes("video"));
});

test("shortcut capture: hotkeys paused, one check per combination, the answer saved, resumed", async () => {
  await page.click('.cat-tab[data-cat="hotkeys"]');
  const n = await count(page);
  await setAnswer(page, "check_hotkey", { ok: "Ctrl+Shift+F9" });
  await page.click('[data-hotkey="hotkeys.save_clip"]');
  await page.keyboard.press("Control+Shift+F9");
  await page.waitForFunction((k) => window.__FAKE_HOST__.log.slice(k).some((c) => c.name === "hotkeys_pause" && c.args.paused === false), n);
  const seq = (await since(page, n)).filter((c) => ["hotkeys_pause", "check_hotkey", "set_settings"].includes(c.name));
  assert.deepEqual(
    seq.map((c) => [c.name, c.args.paused ?? c.args.text ?? c.args.settings?.hotkeys.save_clip]),
    [["hotkeys_pause", true], ["check_hotkey", "Ctrl+Shift+F9"], ["set_settings", "Ctrl+Shift+F9"], ["hotkeys_pause", false]],
  );
});

test("a reserved shortcut shows its message, writes nothing, and closing the sheet resumes hotkeys", async () => {
  const n = await count(page);
  await setAnswer(page, "check_hotkey", { err: "reserved" });
  await page.click('[data-hotkey="hotkeys.toggle_recording"]');
  await page.keyboard.press("Alt+F4");
  await page.waitForFunction(() => document.querySelector('[data-hotkey-msg="hotkeys.toggle_recording"]').textContent.includes("Windows"));
  await page.click(".sheet-settings [data-close]");
  await page.waitForFunction((k) => window.__FAKE_HOST__.log.slice(k).some((c) => c.name === "hotkeys_pause" && c.args.paused === false), n);
  const seq = (await since(page, n)).filter((c) => ["hotkeys_pause", "check_hotkey", "set_settings"].includes(c.name));
  assert.deepEqual(seq.map((c) => c.name), ["hotkeys_pause", "check_hotkey", "hotkeys_pause"]);
});

test("Change picks a folder and writes the whole record with it; a refusal is shown", async () => {
  await page.evaluate(async () => (await import("/assets/shared/index.js")).openSheet("settings", "storage"));
  await setAnswer(page, "library_pick_folder", { ok: "E:\\New clips" });
  let n = await count(page);
  await page.click("#folder-change");
  await page.waitForFunction((k) => window.__FAKE_HOST__.log.slice(k).some((c) => c.name === "set_settings"), n);
  // Only the calls of the change: the page's own polls (status, the library stamp) run between.
  const ofTheChange = ["library_pick_folder", "get_settings", "set_settings"];
  const names = (await since(page, n)).map((c) => c.name).filter((x) => ofTheChange.includes(x));
  assert.deepEqual(names.slice(0, 3), ofTheChange);
  const written = (await since(page, n, "set_settings"))[0].args.settings;
  const expected = await page.evaluate(() => window.__FAKE_HOST__.stored());
  assert.equal(written.storage.clips_dir, "E:\\New clips");
  assert.deepEqual(written, expected);
  await page.waitForFunction(() => document.getElementById("folder-path").textContent === "E:\\New clips");

  await setAnswer(page, "set_settings", { err: "the clips folder cannot be written: E:\\Locked" });
  await setAnswer(page, "library_pick_folder", { ok: "E:\\Locked" });
  n = await count(page);
  await page.click("#folder-change");
  await page.waitForFunction(() => document.getElementById("settings-warnings").textContent.includes("cannot be written"));
  assert.equal(await page.isVisible("#settings-warnings"), true);
  assert.equal(await page.textContent("#folder-path"), "E:\\New clips");
  await page.evaluate(() => window.__FAKE_HOST__.setAnswer("set_settings", undefined));
});

test("the update card shows each update state, and the pill shows when one is ready", async () => {
  await page.evaluate(async () => (await import("/assets/shared/index.js")).openSheet("settings", "updates"));
  for (const state of ["disabled", "idle", "checking", "downloading", "ready", "installing", "error"]) {
    await emitEvent(page, "nurvo://update", { ...UPDATE_IDLE, state, latest: "1.2.0", pct: 42, notes: "Notes", error: state === "error" ? "the download failed" : null });
    assert.equal(await page.getAttribute("#update-card", "data-state"), state);
    const badge = await page.textContent("#update-badge");
    assert.ok(badge.length > 0 && !badge.includes("."), `${state}: ${badge}`);
    assert.equal(await page.isVisible("#update-pill"), state === "ready", `pill in ${state}`);
    if (state === "downloading") assert.match(await page.textContent("#update-note"), /42/);
    if (state === "error") assert.equal(await page.textContent("#update-note"), "the download failed");
    if (state === "ready") assert.equal(await page.isVisible("#update-install"), true);
  }
  await page.keyboard.press("Escape");
});

test("the recorder shows the recording time and marks the Record button while status says recording", async () => {
  await setAnswer(page, "status", { ok: { state: "recording", game: "Elden Ring", recording_seconds: 65.7, buffer_target_seconds: 60 } });
  await page.waitForSelector("#record-button.is-recording", { timeout: 15000 });
  await page.waitForFunction(() => document.getElementById("rec-text").textContent === "1:05");
  await setAnswer(page, "status", { ok: { state: "buffering", game: null, recording_seconds: 0, buffer_target_seconds: 60 } });
  await page.waitForSelector("#record-button:not(.is-recording)", { timeout: 15000 });
  assert.equal(await page.textContent("#rec-text"), "60 s");
  const n = await count(page);
  await page.click("#record-button");
  await page.waitForFunction((k) => window.__FAKE_HOST__.log.slice(k).some((c) => c.name === "toggle_recording"), n);
});

test("texts from data show as text: clip titles, games, collections, crash summaries, toasts", async () => {
  const clip = {
    id: "x.mp4", file_name: "x.mp4", title: XSS, auto_named: false, kind: "clip", game: XSS, recorded: "2026-03-07T21:05:09",
    modified: 1772917509, bytes: 1000000, duration_ms: 5000, width: 1920, height: 1080, fps: 60, audio_tracks: 1,
    readable: true, favorite: false, collections: ["c1"], thumb: null, thumb_key: null, markers: [],
  };
  const p = await b.page({
    host: {
      answers: {
        library_list: { ok: { dir: XSS, clips: [clip], collections: [{ id: "c1", name: XSS, clips: ["x.mp4"], created: 0, updated: 0 }], stamp: "1", scan: null } },
        crash_pending: { ok: [{ id: "r1.txt", kind: "panic", time: "2026-03-07 21:00", summary: XSS }] },
      },
    },
  });
  await p.goto(`${b.origin}/library.html`);
  await ready(p);
  await p.waitForSelector(".crash-notice");
  await p.evaluate(async (text) => (await import("/assets/shared/index.js")).toast(text, { warning: true }), XSS);
  await p.waitForTimeout(200);
  const found = await p.evaluate(() => ({
    imgs: document.querySelectorAll('img[src="x"], img[onerror]').length,
    pwned: window.__pwned ?? null,
    text: document.body.innerText,
  }));
  assert.equal(found.imgs, 0);
  assert.equal(found.pwned, null);
  for (const where of [".clip-title", ".clip-game", ".col-name", ".crash-summary", ".toast-text"]) {
    assert.ok((await p.locator(where).first().textContent()).includes("<img src=x"), where);
  }
  // The crash notice's actions, on the newest report.
  await setAnswer(p, "crash_read", { ok: `report text ${XSS}` });
  const n = await count(p);
  for (const action of ["view", "copy", "show", "dismiss"]) await p.click(`[data-crash="${action}"]`);
  await p.waitForSelector(".crash-notice", { state: "detached" });
  const crash = (await since(p, n)).filter((c) => c.name.startsWith("crash_"));
  assert.deepEqual(crash.map((c) => [c.name, c.args]), [
    ["crash_read", { id: "r1.txt" }],
    ["crash_copy", { id: "r1.txt" }],
    ["crash_reveal", { id: "r1.txt" }],
    ["crash_dismiss", { ids: ["r1.txt"] }],
  ]);
  assert.equal(await p.evaluate(() => window.__pwned ?? null), null);
  await p.context().close();
});

test("the welcome: two steps ending with Start; Esc finishes it; a click outside keeps it", async () => {
  const settings = structuredClone(STORED_SETTINGS);
  settings.ui.welcome_done = false;
  const p = await b.page({ host: { settings } });
  await p.goto(`${b.origin}/library.html`);
  await p.waitForSelector(".sheet-welcome:not([hidden])");
  assert.equal(await p.locator(".sheet-welcome .welcome-step").count(), 2);
  assert.equal(await p.textContent("#welcome-keys"), "Alt+F10");
  await p.mouse.click(5, 400); // on the scrim
  assert.equal(await p.isVisible(".sheet-welcome"), true);
  await p.click("#welcome-next");
  assert.equal(await p.getAttribute(".sheet-welcome", "data-step"), "2");
  assert.equal(await p.textContent("#welcome-next"), "Start");
  for (const sel of ['[data-w="autostart"]', '[data-w="microphone"]', '[data-w="systemAudio"]', "#welcome-pick"]) {
    assert.equal(await p.locator(`.sheet-welcome ${sel}`).count(), 1, sel);
  }
  const n = await count(p);
  await p.keyboard.press("Escape");
  await p.waitForFunction((k) => window.__FAKE_HOST__.log.slice(k).some((c) => c.name === "set_settings"), n);
  assert.equal(await p.isVisible(".sheet-welcome"), false);
  assert.equal((await p.evaluate(() => window.__FAKE_HOST__.stored())).ui.welcome_done, true);
  await p.context().close();
});

test("the welcome speaks Spanish under es-ES in the development flavour, English in stable", async () => {
  for (const [build, want] of [[undefined, "Te damos la bienvenida a Nurvo"], [STABLE_BUILD, "Welcome to Nurvo"]]) {
    const p = await b.page({ locale: "es-ES", build });
    await p.goto(`${b.origin}/library.html#welcome`);
    await p.waitForSelector(".sheet-welcome:not([hidden])");
    assert.equal(await p.textContent(".sheet-welcome .welcome-title"), want);
    await p.context().close();
  }
});

test("sharing opens in development and stays closed with its mark in stable", async () => {
  const dev = await b.page();
  await dev.goto(`${b.origin}/library.html#share`);
  await dev.waitForSelector(".sheet-share:not([hidden])");
  assert.equal(await dev.locator('.dock-tab[data-tab="share"] .soon').count(), 0);
  await dev.context().close();
  const stable = await b.page({ build: STABLE_BUILD });
  await stable.goto(`${b.origin}/library.html#share`);
  await ready(stable);
  assert.equal(await stable.locator(".sheet-share").count(), 0);
  assert.equal(await stable.locator('.dock-tab[data-tab="share"] .soon').count(), 1);
  assert.equal(await stable.locator(".dev-tag").count(), 0);
  await stable.click('.dock-tab[data-tab="share"]');
  assert.equal(await stable.locator(".sheet-share:not([hidden])").count(), 0);
  // Dates follow the Windows clock the build object names (24 hours, day first).
  const when = () => import("/assets/shared/index.js").then((m) => m.fmtWhen(Date.UTC(2026, 2, 7, 21, 5)));
  assert.equal(await stable.evaluate(when), "7/3/2026 21:05");
  await stable.context().close();
});

test("every page and sheet runs without a policy violation or an untranslated key", async () => {
  const p = await b.page({ host: {} });
  for (const path of ["index.html", "library.html"]) {
    await p.goto(`${b.origin}/${path}`);
    await ready(p);
    if (path === "library.html") {
      for (const id of ["settings", "import", "share", "welcome"]) {
        await p.evaluate(async (sheet) => (await import("/assets/shared/index.js")).openSheet(sheet), id);
        if (id === "settings") for (const tab of await p.locator(".cat-tab").all()) await tab.click();
        if (id === "welcome") await p.click("#welcome-next");
      }
    }
    const shown = await p.evaluate(() => document.body.innerText);
    assert.doesNotMatch(shown, /\b[a-z]+\.[a-z]+[A-Za-z]*\.[a-zA-Z.]+\b/, `${path}: a key shows instead of its text`);
  }
  const csp = (await calls(p, "log_ui")).filter((c) => c.args.message.startsWith("csp:"));
  assert.deepEqual(csp, []);
  assert.deepEqual(p.errors ?? [], []);
  await p.context().close();
});
