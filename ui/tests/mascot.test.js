// The mascot on the library page, with the page clock: mounted only with the look option, its
// poses, no timer and no picture change while nothing changes, still while hidden, quiet or
// under reduced motion, and the antennas while recording.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser, ready } from "./support/browser.js";

let b;
before(async () => {
  b = await openBrowser();
});
after(() => b.close());

const LOOK_ON = { "nurvo-look": JSON.stringify({ mascot: true }) };

// Counts the timers the mascot's own files arm and have not cleared or seen fire, and every
// change of its picture.
function watchMascot() {
  const active = new Set();
  window.__mascot = { active, armed: 0, changes: [] };
  const wrap = (set, clear, repeats) => {
    const original = window[set];
    const originalClear = window[clear];
    window[set] = function (fn, ms, ...rest) {
      if (!/\/mascot\//.test(new Error().stack ?? "")) return original.call(this, fn, ms, ...rest);
      const id = original.call(
        this,
        (...a) => {
          if (!repeats) active.delete(id);
          fn(...a);
        },
        ms,
        ...rest,
      );
      active.add(id);
      window.__mascot.armed += 1;
      return id;
    };
    window[clear] = function (id) {
      active.delete(id);
      return originalClear.call(this, id);
    };
  };
  wrap("setTimeout", "clearTimeout", false);
  wrap("setInterval", "clearInterval", true);
  new MutationObserver(() => {
    const el = document.querySelector(".mascot");
    if (!el) return;
    if (!el.__watched) {
      el.__watched = true;
      new MutationObserver(() => window.__mascot.changes.push(`${el.style.backgroundImage.split("/").pop()} ${el.style.backgroundPosition}`)).observe(el, {
        attributes: true,
        attributeFilter: ["style"],
      });
    }
  }).observe(document, { childList: true, subtree: true });
}

async function mascotPage(options = {}) {
  const page = await b.page({ host: {}, clock: true, storage: LOOK_ON, ...options });
  await page.addInitScript(watchMascot);
  await page.goto(`${b.origin}/library.html`);
  await page.clock.runFor(1000);
  await ready(page);
  await page.clock.runFor(5000);
  return page;
}

const tell = (page, type, data) =>
  page.evaluate(async ([t, d]) => (await import("/assets/shared/index.js")).emit(t, d), [type, data]);
const picture = (page) => page.$eval(".mascot", (el) => [el.style.backgroundImage.split("/").pop().replace(/"\)$/, ""), el.style.backgroundPosition]);
const interference = (page) => page.$eval(".mascot", (el) => el.classList.contains("is-interference") && getComputedStyle(el, "::before").content !== "none");
const timers = (page) => page.evaluate(() => window.__mascot.active.size);
const changes = (page) => page.evaluate(() => window.__mascot.changes.length);
const last = (frames) => `${-(frames - 1) * 80}px 0px`;

test("with the look option off nothing mounts, and desktop:status changes nothing visible", async () => {
  const page = await b.page({ host: {}, storage: { "nurvo-look": JSON.stringify({ mascot: false }) } });
  await page.goto(`${b.origin}/library.html`);
  await ready(page);
  const head = await page.$eval(".page-head", (el) => el.outerHTML);
  await tell(page, "desktop:status", { state: "recording", text: "Recording 0:05" });
  await tell(page, "desktop:clip-saved");
  assert.equal(await page.$eval(".page-head", (el) => el.outerHTML), head);
  assert.equal(await page.locator(".mascot").count(), 0);
  await tell(page, "settings:mascot", true);
  assert.equal(await page.locator("#mascot-slot .mascot").count(), 1);
  await tell(page, "settings:mascot", false);
  assert.equal(await page.locator(".mascot").count(), 0);
  await page.close();
});

test("the poses: breathing, sleeping, the help text, a jump on a saved clip, interference and a tap on a click", async () => {
  const page = await mascotPage();
  const rows = [
    { event: ["desktop:status", { state: "buffering", text: "Keeping the last 60 s" }], during: "idle.png", after: ["idle.png", last(6)], help: "Keeping the last 60 s" },
    { event: ["desktop:status", { state: "idle", text: "Idle" }], during: "sleep.png", after: ["sleep.png", last(4)], help: "Idle" },
    { event: ["desktop:status", { state: "recording", text: "Recording 0:01" }], during: "idle.png", after: ["idle.png", last(6)], help: "Recording 0:01" },
    { event: ["desktop:clip-saved"], during: "saved.png", after: ["idle.png", last(6)], help: "Recording 0:01" },
    { click: true, during: "tap.png", after: ["idle.png", last(6)], help: "Recording 0:01" },
    { event: ["desktop:status", { state: "paused", text: "Paused" }], during: "sleep.png", after: ["sleep.png", last(4)], help: "Paused" },
  ];
  for (const row of rows) {
    if (row.click) await page.click(".mascot");
    else await tell(page, ...row.event);
    assert.equal((await picture(page))[0], row.during, JSON.stringify(row.event ?? "click"));
    // A click gives interference with its tap; nothing else does.
    assert.equal(await interference(page), row.click === true, JSON.stringify(row.event ?? "click"));
    assert.equal(await timers(page) <= 2, true);
    await page.clock.runFor(3000);
    assert.deepEqual(await picture(page), row.after, JSON.stringify(row.event ?? "click"));
    assert.equal(await interference(page), false, "the interference ends with the strip");
    assert.equal(await page.textContent(".mascot-help"), row.help);
  }
  await page.close();
});

test("a steady state arms no timer and changes no frame over 60 s", async () => {
  const page = await mascotPage();
  await tell(page, "desktop:status", { state: "buffering", text: "Keeping the last 60 s" });
  await page.clock.runFor(3000);
  const before = await changes(page);
  assert.equal(await timers(page), 0);
  await page.clock.runFor(60_000);
  assert.equal(await timers(page), 0);
  assert.equal(await changes(page), before);
  await page.close();
});

test("hidden, quiet and reduced motion keep it still: no timer, no frames stepping", async () => {
  const cases = [
    { name: "hidden", options: {}, make: () => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      document.dispatchEvent(new Event("visibilitychange"));
    } },
    { name: "quiet", options: {}, make: () => document.documentElement.classList.add("is-quiet") },
    { name: "viewer open", options: {}, make: () => document.body.classList.add("viewer-open") },
    { name: "reduced motion", options: { reducedMotion: "reduce" }, make: () => {} },
  ];
  for (const c of cases) {
    const page = await mascotPage(c.options);
    await page.evaluate(c.make);
    const before = await changes(page);
    await tell(page, "desktop:clip-saved");
    await tell(page, "desktop:status", { state: "buffering", text: "b" });
    assert.equal(await timers(page), 0, c.name);
    await page.clock.runFor(5000);
    assert.ok((await changes(page)) - before <= 1, `${c.name}: ${(await changes(page)) - before} changes`);
    assert.deepEqual(await picture(page), ["idle.png", last(6)], c.name);
    await page.close();
  }
});

test("while recording the antennas move after 45 to 120 s, with one timer", async () => {
  const page = await mascotPage();
  await tell(page, "desktop:status", { state: "recording", text: "Recording" });
  await page.clock.runFor(3000);
  const seen = async () => page.evaluate(() => window.__mascot.changes.filter((c) => c.startsWith("antennas.png")).length);
  assert.equal(await timers(page), 1);
  await page.clock.runFor(41_000);
  assert.equal(await seen(), 0, "not before 45 s");
  await page.clock.runFor(76_500);
  assert.ok((await seen()) > 0, "by 120 s");
  assert.equal(await timers(page) <= 2, true);
  await tell(page, "desktop:status", { state: "buffering", text: "b" });
  await page.clock.runFor(3000);
  assert.equal(await timers(page), 0, "no antenna timer once recording stops");
  await page.close();
});
