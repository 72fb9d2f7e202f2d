// The library page's rendering alone, in Debian's Chromium with the fake host answering canned
// listings at once (the pages' test harness, ui/tests/support): navigation → the first 48 cards
// drawn (the page's mark "library:first-cards") for a listing of 2,000 clips against one of 48,
// interleaved (every clip with its thumbnail, so none is made); then, with 2,000 clips, a scroll to the end of the list (each next page drawn as
// the sentinel comes into view) watched by a long-task observer.
//
// usage: node bench/library_render_chromium.mjs [rounds]    (after scripts/setup: ui/node_modules)
import { openBrowser, ready } from "../ui/tests/support/browser.js";
import { listing, manyClips } from "../ui/tests/support/clips.js";
import os from "node:os";

const rounds = Number(process.argv[2] ?? 10);
const b = await openBrowser();

async function libraryPage(list, extra = {}) {
  const page = await b.page({ host: { answers: { library_list: { ok: list }, library_stamp: { ok: list.stamp } } }, ...extra });
  return page;
}

async function firstCards(page) {
  await page.goto(`${b.origin}/library.html`);
  await page.waitForFunction(() => performance.getEntriesByName("library:first-cards").length === 1, null, { timeout: 30_000 });
  return page.evaluate(() => {
    const at = (n) => performance.getEntriesByName(`library:${n}`)[0].startTime;
    return { cards: at("first-cards"), list: at("listed") - at("list-asked"), shown: document.querySelectorAll("#grid .clip-card").length };
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => os.loadavg()[0].toFixed(2);

// Every clip has its thumbnail already, so that no thumbnail is made (the fake host serves no
// clips): rendering alone.
const withThumbs = (n) => manyClips(n, undefined, (i) => ({ thumb: i.toString(16).padStart(16, "0") }));
const lists = { many: listing(withThumbs(2000)), few: listing(withThumbs(48)) };
const pages = { many: await libraryPage(lists.many), few: await libraryPage(lists.few) };
const times = { many: [], few: [] };
const loadBefore = load();
for (const which of ["many", "few"]) await firstCards(pages[which]); // warm-up
for (let i = 0; i < rounds; i++) {
  for (const which of i % 2 === 0 ? ["many", "few"] : ["few", "many"]) {
    const got = await firstCards(pages[which]);
    if (got.shown !== 48) throw new Error(`${which}: ${got.shown} cards at first`);
    times[which].push(got.cards);
  }
}
const many = median(times.many);
const few = median(times.few);
console.log(`Chromium, navigation → first 48 cards drawn, median of ${rounds} interleaved rounds:`);
console.log(`  2,000 clips ${many.toFixed(1)} ms  [${times.many.map((t) => t.toFixed(0)).join(", ")}]`);
console.log(`  48 clips    ${few.toFixed(1)} ms  [${times.few.map((t) => t.toFixed(0)).join(", ")}]`);
console.log(`  ratio ${(many / few).toFixed(2)}x (goal <= 1.15x); load average ${loadBefore} → ${load()} (${os.cpus().length} cores)`);

// Scrolling through all 2,000 under a long-task observer.
const page = pages.many;
await page.goto(`${b.origin}/library.html`);
await ready(page);
await page.evaluate(() => {
  window.__long = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__long.push(e.duration);
  }).observe({ type: "longtask" });
});
const began = Date.now();
while ((await page.evaluate(() => document.querySelectorAll("#grid .clip-card").length)) < 2000) {
  if (Date.now() - began > 120_000) throw new Error("the list did not reach 2,000 cards");
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.waitForTimeout(50);
}
await page.waitForTimeout(500);
const long = await page.evaluate(() => window.__long);
console.log(`scroll to the end of 2,000 clips in ${((Date.now() - began) / 1000).toFixed(1)} s: ` +
  `${long.length} long task(s)${long.length ? `, longest ${Math.max(...long).toFixed(0)} ms` : ""} (goal: none over 50 ms)`);
await b.close();
