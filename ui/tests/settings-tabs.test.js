// The settings category tabs: above a width of 760 px every tab shows its name, whichever is
// chosen, all of them inside the bar (it wraps where they take more than one line); at 760 px
// and less every tab is an icon 46 px wide with its name as the tooltip. The sliding highlight
// lies under the chosen tab.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser, ready } from "./support/browser.js";

let b;
before(async () => {
  b = await openBrowser();
});
after(() => b.close());

async function tabsAt(width, height, category, locale = "en-US") {
  const page = await b.page({ viewport: { width, height }, locale });
  await page.goto(`${b.origin}/library.html#settings/${category}`);
  await ready(page);
  await page.waitForSelector(".sheet-settings .catbar");
  if (locale.startsWith("es")) await page.evaluate(async () => (await import("/assets/shared/i18n.js")).setLanguage("es"));
  // The highlight slides: wait until it has landed under the chosen tab (a busy machine may take
  // a while); one that never lands is measured where it stopped.
  await page
    .waitForFunction(
      () => {
        const bar = document.querySelector(".sheet-settings .catbar");
        const chosen = bar.querySelector('.cat-tab[aria-selected="true"]').getBoundingClientRect();
        const mark = bar.querySelector(".cat-indicator").getBoundingClientRect();
        return [mark.left - chosen.left, mark.top - chosen.top, mark.width - chosen.width, mark.height - chosen.height].every((v) => Math.abs(v) < 0.5);
      },
      null,
      { timeout: 5000, polling: 50 },
    )
    .catch(() => {});
  const tabs = await page.$eval(".sheet-settings .catbar", (bar) => {
    const box = bar.getBoundingClientRect();
    const inside = (r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
    const chosen = bar.querySelector('.cat-tab[aria-selected="true"]').getBoundingClientRect();
    const mark = bar.querySelector(".cat-indicator").getBoundingClientRect();
    return {
      tabs: [...bar.querySelectorAll(".cat-tab")].map((tab) => {
        const label = tab.querySelector(".cat-label");
        const r = tab.getBoundingClientRect();
        return {
          cat: tab.dataset.cat,
          named: getComputedStyle(label).display !== "none" && label.getBoundingClientRect().width > 0,
          label: label.textContent,
          title: tab.title,
          width: Math.round(r.width),
          inside: inside(r),
          // The name is not cut: its box holds all of its text.
          whole: label.scrollWidth <= label.clientWidth + 1,
        };
      }),
      scrolls: bar.scrollWidth > bar.clientWidth,
      chosenInView: chosen.left >= box.left - 0.5 && chosen.right <= box.right + 0.5,
      highlight: [mark.left - chosen.left, mark.top - chosen.top, mark.width - chosen.width, mark.height - chosen.height].map((v) => Math.round(v) + 0),
    };
  });
  await page.close();
  return tabs;
}

const WIDE = [
  [1920, 1080],
  [1280, 720],
  [960, 640],
  [761, 700],
];

for (const [width, height] of WIDE) {
  for (const category of ["general", "audio", "about"]) {
    test(`at ${width}×${height} with "${category}" chosen every tab shows its whole name inside the bar`, async () => {
      const got = await tabsAt(width, height, category);
      assert.equal(got.tabs.length, 11);
      for (const tab of got.tabs) {
        assert.ok(tab.named && tab.label.length > 0, `${tab.cat} shows its name`);
        assert.ok(tab.whole, `${tab.cat}: its name is whole`);
        assert.ok(tab.inside, `${tab.cat}: inside the bar`);
        assert.ok(tab.width > 46, `${tab.cat}: wider than an icon (${tab.width} px)`);
      }
      assert.equal(got.scrolls, false, "nothing hides to the sides");
      assert.deepEqual(got.highlight, [0, 0, 0, 0], "the highlight lies under the chosen tab");
    });
  }
}

test("in Spanish too every tab keeps its name above 760 px", async () => {
  const got = await tabsAt(1280, 720, "appearance", "es-ES");
  assert.ok(got.tabs.some((t) => t.label === "Apariencia"), JSON.stringify(got.tabs.map((t) => t.label)));
  for (const tab of got.tabs) assert.ok(tab.named && tab.whole && tab.inside, `${tab.cat} (${tab.label})`);
});

for (const [width, height] of [
  [760, 700],
  [600, 700],
]) {
  test(`at ${width} px wide every tab is an icon with its name as the tooltip`, async () => {
    const got = await tabsAt(width, height, "about");
    for (const tab of got.tabs) {
      assert.equal(tab.named, false, `${tab.cat} shows no name`);
      assert.equal(tab.width, 46, `${tab.cat} is 46 px wide`);
      assert.ok(tab.title.length > 0, `${tab.cat} has a tooltip`);
    }
    assert.ok(got.chosenInView, "the chosen tab is in view");
    assert.deepEqual(got.highlight, [0, 0, 0, 0], "the highlight lies under the chosen tab");
  });
}
