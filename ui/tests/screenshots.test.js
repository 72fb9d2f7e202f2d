// Screenshots of the library page, each settings category, the welcome steps and the share
// sheet, in both themes at 1440 × 900 and 960 × 640, and of the library grid, the list view,
// the viewer and the settings sheet at 1280 × 720, written to the build folder for review.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, stat } from "node:fs/promises";
import path from "node:path";
import { openBrowser, ready } from "./support/browser.js";
import { UI_DIR } from "./support/server.js";

const OUT = process.env.NURVO_SCREENSHOTS ?? path.join(UI_DIR, "..", "build", "ui-screenshots");
const CATEGORIES = ["general", "buffer", "video", "audio", "hotkeys", "games", "storage", "appearance", "updates", "account", "about"];

let b;
before(async () => {
  b = await openBrowser();
  await mkdir(OUT, { recursive: true });
});
after(() => b.close());

describe("screenshots", { concurrency: 4 }, () => {
for (const theme of ["dark", "light"]) {
  for (const [w, h] of [[1440, 900], [960, 640]]) {
    test(`screenshots, ${theme}, ${w}×${h}`, async () => {
      const page = await b.page({ viewport: { width: w, height: h }, storage: { "nurvo-theme": theme }, reducedMotion: "reduce" });
      await page.goto(`${b.origin}/library.html`);
      await ready(page);
      const shot = async (name) => {
        const file = path.join(OUT, `${name}-${theme}-${w}x${h}.png`);
        await page.screenshot({ path: file });
        assert.ok((await stat(file)).size > 1000, file);
      };
      await shot("library");
      const open = (id, arg) => page.evaluate(async ([s, a]) => (await import("/assets/shared/index.js")).openSheet(s, a), [id, arg]);
      for (const cat of CATEGORIES) {
        await open("settings", cat);
        await shot(`settings-${cat}`);
      }
      await open("welcome");
      await shot("welcome-1");
      await page.click("#welcome-next");
      await shot("welcome-2");
      await open("share");
      await shot("share");
      await page.context().close();
    });
  }
}

test("screenshots at 1280 × 720: library grid, list view, viewer, settings sheet", async () => {
  const page = await b.page({ viewport: { width: 1280, height: 720 }, reducedMotion: "reduce" });
  await page.goto(`${b.origin}/library.html`);
  await ready(page);
  await page.waitForSelector("#grid .clip-card");
  const shot = async (name) => {
    const file = path.join(OUT, `${name}-1280x720.png`);
    await page.screenshot({ path: file });
    assert.ok((await stat(file)).size > 1000, file);
  };
  await shot("library-grid");
  await page.click('#view [data-view="list"]');
  await shot("library-list");
  await page.click('#view [data-view="grid"]');
  await page.click("#grid .clip-card .clip-meta");
  await page.waitForSelector(".viewer");
  await shot("viewer");
  await page.keyboard.press("Escape");
  await page.evaluate(async () => (await import("/assets/shared/index.js")).openSheet("settings", "buffer"));
  await shot("settings-buffer");
  await page.context().close();
});
});
