// The library page's rendering alone, in Debian's Chromium with the fake host answering canned
// listings at once (the pages' test harness, ui/tests/support): navigation → the first 48 cards
// drawn (the page's mark "library:first-cards") for a listing of 2,000 clips against one of 48,
// interleaved (every clip with its thumbnail, so none is made); then, with 2,000 clips, a scroll
// to the end of the list (each next page drawn as the sentinel comes into view) watched by a
// long-task observer. Both listings are made inside the page when it asks for them and reach it
// as JSON text it parses, as the window's answers do: carried in the fake host's start-up script,
// the 2,000 clips' 0.7 MB would cost every navigation more than the whole page's drawing.
//
// usage: node bench/library_render_chromium.mjs [rounds]    (after scripts/setup: ui/node_modules)
import { openBrowser, ready } from "../ui/tests/support/browser.js";
import { madeInPage } from "../ui/tests/support/clips.js";
import os from "node:os";

const rounds = Number(process.argv[2] ?? 10);
const b = await openBrowser();

// Every clip has its thumbnail already, so that no thumbnail is made (the fake host serves no
// clips): rendering alone.
function libraryPage(n) {
  return b.page({ host: { made: { library_list: madeInPage(n, (i) => ({ thumb: i.toString(16).padStart(16, "0") })) } } });
}

async function firstCards(page) {
  await page.goto(`${b.origin}/library.html`);
  await page.waitForFunction(() => performance.getEntriesByName("library:first-cards").length === 1, null, { timeout: 30_000 });
  return page.evaluate(() => {
    const at = (n) => performance.getEntriesByName(`library:${n}`)[0].startTime;
    return { cards: at("first-cards"), drawn: at("first-cards") - at("listed"), shown: document.querySelectorAll("#grid .clip-card").length };
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => os.loadavg()[0].toFixed(2);

const pages = { many: await libraryPage(2000), few: await libraryPage(48) };
const times = { many: [], few: [] };
const drawn = { many: [], few: [] }; // from the listing's arrival to the first cards drawn
const loadBefore = load();
for (const which of ["many", "few"]) await firstCards(pages[which]); // warm-up
for (let i = 0; i < rounds; i++) {
  for (const which of i % 2 === 0 ? ["many", "few"] : ["few", "many"]) {
    const got = await firstCards(pages[which]);
    if (got.shown !== 48) throw new Error(`${which}: ${got.shown} cards at first`);
    times[which].push(got.cards);
    drawn[which].push(got.drawn);
  }
}
const many = median(times.many);
const few = median(times.few);
const list = (xs) => xs.map((t) => t.toFixed(0)).join(", ");
console.log(`ratio ${(many / few).toFixed(2)}x (goal <= 1.15x): Chromium, navigation → first 48 cards drawn, ` +
  `median of ${rounds} interleaved rounds; load average ${loadBefore} → ${load()} (${os.cpus().length} cores)`);
console.log(`  2,000 clips ${many.toFixed(1)} ms  [${list(times.many)}]; listing → cards ${median(drawn.many).toFixed(1)} ms`);
console.log(`  48 clips    ${few.toFixed(1)} ms  [${list(times.few)}]; listing → cards ${median(drawn.few).toFixed(1)} ms`);

// Scrolling through all 2,000 under a long-task observer: by the mouse wheel as a user turns it
// (120 px notches, 30 a second: a quick, steady turn), by one long wheel event per step, then by
// a script that reads the page's height and scrolls to it, whose forced layouts fall into the
// long tasks too (the earlier runs' way, kept for comparison).
const page = pages.many;
const scrolls = {
  notches: async () => {
    await page.mouse.move(720, 600);
    for (let i = 0; i < 30; i++) {
      await page.mouse.wheel(0, 120);
      await page.waitForTimeout(33);
    }
  },
  wheel: async () => {
    await page.mouse.move(720, 600);
    await page.mouse.wheel(0, 20_000);
  },
  script: () => page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight)),
};
for (const [how, scroll] of Object.entries(scrolls)) {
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
    if (Date.now() - began > 300_000) throw new Error("the list did not reach 2,000 cards");
    await scroll();
    await page.waitForTimeout(50);
  }
  await page.waitForTimeout(500);
  const long = await page.evaluate(() => window.__long);
  console.log(`scroll (${how}) to the end of 2,000 clips in ${((Date.now() - began) / 1000).toFixed(1)} s: ` +
    `${long.length} long task(s)${long.length ? ` [${long.map((d) => d.toFixed(0)).join(", ")}] ms` : ""} ` +
    `(goal: none over 50 ms); load average ${load()}`);
}
await b.close();
