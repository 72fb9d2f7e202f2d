// The settings' figures from the core: the storage meter shows the clips' and the sessions'
// sizes from the library listing and nothing no command supplies (no free space, no other
// files); against the size limit (window-details.test.js) or, without one, as shares of their
// sum; the custom quality card names the captured monitor's rate.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser, ready } from "./support/browser.js";

let b;
before(async () => {
  b = await openBrowser();
});
after(() => b.close());

const GiB = 1024 ** 3;
const clip = (id, kind, bytes) => ({ id, kind, bytes });

async function settingsAt(category, host) {
  const page = await b.page({ host });
  await page.goto(`${b.origin}/library.html`);
  await ready(page);
  await page.evaluate(async (cat) => (await import("/assets/shared/index.js")).openSheet("settings", cat), category);
  return page;
}

const meter = (page) =>
  page.$eval(".storage-meter", (el) => ({
    hidden: el.hidden,
    clips: el.querySelector(".meter-clips").style.width,
    sessions: el.querySelector(".meter-sessions").style.width,
    legend: [...el.querySelectorAll(".meter-legend span")].map((s) => s.textContent),
    free: el.querySelector(".legend-free, .legend-other, .meter-other") !== null,
  }));

test("without a size limit the storage meter shows the listing's clips and sessions as shares of their sum", async () => {
  const listing = {
    dir: "D:\\Clips",
    clips: [clip("a.mp4", "clip", 1 * GiB), clip("b.mp4", "other", 0.5 * GiB), clip("s.mp4", "session", 4.5 * GiB)],
    collections: [],
    stamp: "0000000000000001",
  };
  const { STORED_SETTINGS } = await import("./fake-host.js");
  const settings = structuredClone(STORED_SETTINGS);
  settings.storage.cleanup = { mode: "never", value: 200 };
  const page = await settingsAt("storage", { settings, answers: { library_list: { ok: listing } } });
  await page.waitForFunction(() => !document.querySelector(".storage-meter").hidden);
  assert.deepEqual(await meter(page), {
    hidden: false,
    clips: "25%",
    sessions: "75%",
    legend: ["Clips · 1.5 GB", "Sessions · 4.5 GB"],
    free: false,
  });
  await page.close();
});

test("without a listing the meter stays hidden, with no made-up widths", async () => {
  const page = await settingsAt("storage", { answers: { library_list: { err: "the clips folder cannot be read" } } });
  await page.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "library_list"));
  await page.waitForTimeout(200);
  const shown = await meter(page);
  assert.equal(shown.hidden, true);
  assert.equal(await page.isVisible(".storage-meter"), false);
  const widths = await page.$$eval(".storage-meter .meter > span", (spans) => spans.map((s) => getComputedStyle(s).width));
  assert.deepEqual(widths, ["0px", "0px"]);
  await page.close();
});

test("the custom quality card names the rate of the chosen monitor, else the primary one", async () => {
  const monitors = [
    { id: "\\\\.\\DISPLAY1", width: 2560, height: 1440, x: 0, y: 0, primary: true, refresh_hz: 165 },
    { id: "\\\\.\\DISPLAY2", width: 1920, height: 1080, x: 2560, y: 0, primary: false, refresh_hz: 60 },
  ];
  const note = '.sheet-settings [data-value="custom"] .row-note';
  const primary = await settingsAt("video", { answers: { monitors: { ok: monitors } } });
  await primary.waitForFunction((sel) => document.querySelector(sel)?.textContent === "Monitor at 165 Hz", note);
  await primary.close();

  const { STORED_SETTINGS } = await import("./fake-host.js");
  const settings = structuredClone(STORED_SETTINGS);
  settings.video.monitor = "\\\\.\\DISPLAY2";
  const chosen = await settingsAt("video", { settings, answers: { monitors: { ok: monitors } } });
  await chosen.waitForFunction((sel) => document.querySelector(sel)?.textContent === "Monitor at 60 Hz", note);
  await chosen.close();
});
