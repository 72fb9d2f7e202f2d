// The first frame's colour before any style sheet arrives, and the redirect pages.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser } from "./support/browser.js";

let b;
before(async () => (b = await openBrowser()));
after(() => b.close());

// The colour of the top-left pixel of a PNG screenshot (decoded by the browser itself).
async function pixel(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = new OffscreenCanvas(img.width, img.height);
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    const [r, gr, bl] = g.getImageData(5, img.height - 5, 1, 1).data;
    return `#${[r, gr, bl].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
  }, png.toString("base64"));
}

const CASES = [
  { name: "absent", storage: "absent", scheme: "dark", want: "#0a0a0a" },
  { name: "dark", storage: "dark", scheme: "light", want: "#0a0a0a" },
  { name: "light", storage: "light", scheme: "dark", want: "#fafafa" },
  { name: "system under light", storage: "system", scheme: "light", want: "#fafafa" },
  { name: "system under dark", storage: "system", scheme: "dark", want: "#0a0a0a" },
  { name: "unreadable storage", storage: "throw", scheme: "light", want: "#0a0a0a" },
];

test("the first frame, before any style sheet, follows nurvo-theme", async (t) => {
  const page = await b.page();
  // The case rides in the address's query (the server ignores it): the stored theme, or a
  // storage that throws.
  await page.addInitScript(() => {
    const mode = new URL(location.href).searchParams.get("storage");
    if (mode === "throw") {
      Object.defineProperty(window, "localStorage", {
        get() {
          throw new DOMException("blocked", "SecurityError");
        },
      });
    } else if (mode === "absent") localStorage.removeItem("nurvo-theme");
    else if (mode) localStorage.setItem("nurvo-theme", mode);
  });
  // No style sheet and no module arrives: what shows is the head script's work alone.
  // (Chromium paints nothing while a sheet is pending, so the sheets fail instead.)
  await page.route(/\.(css|js)(\?|$)/, (route) => route.abort());
  for (const c of CASES) {
    await t.test(`nurvo-theme ${c.name} → ${c.want}`, async () => {
      await page.emulateMedia({ colorScheme: c.scheme });
      await page.goto(`${b.origin}/library.html?storage=${c.storage}`);
      // The body still has the browser's own 16 px text: no sheet applies.
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontSize), "16px");
      assert.equal(await pixel(page, await page.screenshot()), c.want);
    });
  }
  await page.context().close();
});

test("settings.html#video lands on the settings sheet at its video category", async () => {
  const page = await b.page();
  await page.goto(`${b.origin}/settings.html#video`);
  await page.waitForURL(/library\.html#settings\/video$/);
  await page.waitForSelector('.sheet-settings[data-cat="video"]:not([hidden])');
  assert.equal(await page.isVisible('[data-section="video"]'), true);
  await page.context().close();
});

test("share.html lands on library.html#share with the share sheet open", async () => {
  const page = await b.page();
  await page.goto(`${b.origin}/share.html#ignored`);
  await page.waitForURL(/library\.html#share$/);
  await page.waitForSelector(".sheet-share:not([hidden])");
  await page.context().close();
});

test("without scripts the refresh reaches library.html#settings", async () => {
  const page = await b.page({ javaScriptEnabled: false });
  await page.goto(`${b.origin}/settings.html#video`);
  await page.waitForURL(/library\.html#settings$/);
  await page.context().close();
});
