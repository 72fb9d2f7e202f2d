// The settings sheet offers what the recorder keeps, and says what it corrected beside the
// control, in the window's words; controls this copy cannot use are left out; the welcome's
// microphone note and the games category's current game tell what is in force.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser, emitEvent, ready } from "./support/browser.js";
import { STORED_SETTINGS, UPDATE_IDLE } from "./fake-host.js";

const DEV_BUILD = { account: false, dayFirst: null, discord: true, hour12: null, key: "dev", name: "Nurvo Dev", version: "1.1.0" };
const PRODUCTION_BUILD = { ...DEV_BUILD, discord: false, key: "production", name: "Nurvo" };

let b;
before(async () => {
  b = await openBrowser();
});
after(() => b.close());

async function settingsPage(options = {}) {
  const page = await b.page({ viewport: { width: 1280, height: 720 }, build: options.build ?? DEV_BUILD, host: options.host ?? {} });
  await page.goto(`${b.origin}/library.html#settings/${options.cat ?? "buffer"}`);
  await ready(page);
  await page.waitForSelector(".sheet-settings");
  return page;
}

// The recorder's own rules for the three values (its settings validation), as they stand.
const KEPT = {
  "buffer.seconds": (x) => 5 * Math.floor((Math.min(Math.max(x, 15), 120) + 2) / 5),
  "buffer.keep_after_seconds": (x) => ([0, 5, 10].includes(x) ? x : 0),
  "video.fps": (x) => ([30, 60, 120].includes(x) ? x : x < 45 ? 30 : x < 90 ? 60 : 120),
};

test("the buffer length, keep-after and frame rate controls offer exactly the values the recorder keeps", async () => {
  const page = await settingsPage();
  const offered = await page.evaluate(() => {
    const range = document.querySelector('[data-key="buffer.seconds"]');
    const steps = [];
    for (let v = Number(range.min); v <= Number(range.max); v += Number(range.step)) steps.push(v);
    // The slider cannot be set outside its steps: what it takes is what it offers.
    const taken = [0, 7, 14, 16, 63, 121, 255, 600].map((v) => {
      range.value = String(v);
      return Number(range.value);
    });
    const options = (key) => [...document.querySelector(`select[data-key="${key}"]`).options].map((o) => Number(o.value));
    return { "buffer.seconds": steps, taken, "buffer.keep_after_seconds": options("buffer.keep_after_seconds"), "video.fps": options("video.fps") };
  });
  for (const [key, keep] of Object.entries(KEPT)) {
    const kept = Array.from({ length: 701 }, (_, x) => x).filter((x) => keep(x) === x);
    assert.deepEqual(offered[key], kept, key);
  }
  assert.ok(offered.taken.every((v) => KEPT["buffer.seconds"](v) === v), `the slider takes only kept values (${offered.taken})`);
  await page.close();
});

test("a correction stands beside its control in the window's words; one naming no control is a note that goes with its category", async () => {
  const record = structuredClone(STORED_SETTINGS);
  const warnings = [
    "buffer.seconds 255 → 120",
    "buffer.keep_after_seconds 30 → 0",
    "hotkeys.save_clip 'F5' (add Ctrl, Alt, Shift or Win to this key) → Alt+F10",
    "hotkeys.mark_moment conflicts with another action → unbound",
    "the clips folder is not available; clips go to the default folder",
  ];
  const page = await settingsPage({ host: { answers: { set_settings: { ok: [record, warnings] } } } });
  await page.click('.sheet-settings [data-key="buffer.always"] + *, .sheet-settings [data-key="buffer.always"]', { force: true });
  await page.waitForSelector(".setting-fix");
  const fixes = await page.$$eval(".setting-fix", (els) =>
    els.map((el) => {
      const control = document.querySelector(`[data-key="${el.dataset.fixFor}"], [data-hotkey="${el.dataset.fixFor}"]`);
      const row = control.closest(".row");
      return { path: el.dataset.fixFor, text: el.textContent, beside: row ? row.contains(el) : el.previousElementSibling === control };
    }),
  );
  assert.deepEqual(fixes, [
    { path: "buffer.seconds", text: "Replay buffer length: 120 s is the longest", beside: true },
    { path: "buffer.keep_after_seconds", text: "Keep recording after the shortcut: set to 0 s", beside: true },
    { path: "hotkeys.save_clip", text: "Save a clip: F5 can't be used (add Ctrl, Alt, Shift or Win to this key), so it is Alt+F10 again", beside: true },
    { path: "hotkeys.mark_moment", text: "Mark a moment: the same shortcut as another action, so it is not set", beside: true },
  ]);
  const note = () => page.$eval("#settings-warnings", (el) => ({ hidden: el.hidden, text: el.textContent }));
  assert.deepEqual(await note(), { hidden: false, text: "the clips folder is not available; clips go to the default folder" });
  assert.doesNotMatch(await page.$eval(".sheet-settings", (el) => el.textContent), /→/, "no warning in the recorder's own terms");
  await page.click('.sheet-settings .cat-tab[data-cat="video"]');
  assert.equal((await note()).hidden, true, "the note does not follow to another category");
  // The next save without corrections takes them away.
  await page.evaluate(() => window.__FAKE_HOST__.setAnswer("set_settings", { ok: [JSON.parse(JSON.stringify(window.__FAKE_HOST__.log.find((c) => c.name === "set_settings").args.settings)), []] }));
  await page.click('.sheet-settings .cat-tab[data-cat="buffer"]');
  await page.click('.sheet-settings [data-key="buffer.always"] + *, .sheet-settings [data-key="buffer.always"]', { force: true });
  await page.waitForFunction(() => document.querySelectorAll(".setting-fix").length === 0);
  await page.close();
});

test("controls this copy cannot use are left out: the mark shortcut outside development, Discord without its id, automatic updates without an update key", async () => {
  const cases = [
    { name: "development with everything", build: DEV_BUILD, update: UPDATE_IDLE, shown: { mark: true, discord: true, auto: true } },
    { name: "production without Discord or updates", build: PRODUCTION_BUILD, update: { ...UPDATE_IDLE, enabled: false, state: "disabled", key: "production" }, shown: { mark: false, discord: false, auto: false } },
    { name: "production with updates", build: { ...PRODUCTION_BUILD, discord: true }, update: { ...UPDATE_IDLE, key: "production" }, shown: { mark: false, discord: true, auto: true } },
  ];
  for (const c of cases) {
    const page = await settingsPage({ build: c.build, host: { answers: { update_status: { ok: c.update } } }, cat: "updates" });
    await page.waitForFunction((state) => document.querySelector("#update-card")?.dataset.state === state, c.update.state);
    const shown = await page.evaluate(() => {
      const visible = (sel) => {
        const el = document.querySelector(sel);
        return Boolean(el) && !el.closest(".row").hidden;
      };
      return { mark: visible('[data-hotkey="hotkeys.mark_moment"]'), discord: visible('[data-key="discord.presence"]'), auto: visible('[data-key="updates.auto"]') };
    });
    assert.deepEqual(shown, c.shown, c.name);
    await page.close();
  }
});

test("the games category's current game follows the recorder's status while the sheet is open", async () => {
  const page = await settingsPage({ cat: "games" });
  const card = () => page.$eval("#game-now", (el) => ({ idle: el.classList.contains("is-idle"), text: el.querySelector("#game-now-text").textContent }));
  assert.deepEqual(await card(), { idle: true, text: "No game is running." });
  await page.evaluate(() => window.__FAKE_HOST__.setAnswer("status", { ok: { state: "buffering", game: "Counter-Strike 2", recording_seconds: 0, buffer_target_seconds: 60 } }));
  await page.waitForFunction(() => document.querySelector("#game-now-text").textContent === "Counter-Strike 2", null, { timeout: 5000 });
  assert.deepEqual(await card(), { idle: false, text: "Counter-Strike 2" });
  await page.evaluate(() => window.__FAKE_HOST__.setAnswer("status", { ok: { state: "idle", game: null, recording_seconds: 0, buffer_target_seconds: 60 } }));
  await page.waitForFunction(() => document.querySelector("#game-now").classList.contains("is-idle"), null, { timeout: 5000 });
  assert.deepEqual(await card(), { idle: true, text: "No game is running." });
  await page.close();
});

test("the welcome's microphone note says what is in force, and follows the switch", async () => {
  for (const microphone of [true, false]) {
    const settings = structuredClone(STORED_SETTINGS);
    settings.audio.microphone = microphone;
    settings.ui.welcome_done = false;
    const page = await b.page({ viewport: { width: 1280, height: 720 }, build: DEV_BUILD, host: { settings } });
    await page.goto(`${b.origin}/library.html`);
    await ready(page);
    await page.waitForSelector("#welcome-next");
    await page.click("#welcome-next");
    const note = () => page.$eval("#welcome-mic-note", (el) => el.textContent);
    const expected = (on) => (on ? "On: your voice is recorded in your clips." : "Off: your microphone is not recorded.");
    await page.waitForFunction((text) => document.querySelector("#welcome-mic-note").textContent === text, expected(microphone));
    await page.click('[data-w="microphone"] + *, [data-w="microphone"]', { force: true });
    assert.equal(await note(), expected(!microphone));
    await page.close();
  }
});
