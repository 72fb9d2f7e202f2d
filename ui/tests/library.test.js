// The library page against the fake host: what shows when, the listing's filters and orders, paging,
// polling, the hover preview, the actions and what they send, the viewer's export flow and the
// import sheet.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser, calls, emitEvent, ready } from "./support/browser.js";
import { libraryClip, manyClips, listing, collection, madeInPage, T0 } from "./support/clips.js";

let b;
before(async () => {
  b = await openBrowser();
});
after(() => b.close());

const setAnswer = (p, name, reply) => p.evaluate(([n, r]) => window.__FAKE_HOST__.setAnswer(n, r), [name, reply]);
const hold = (p, name) => p.evaluate((n) => window.__FAKE_HOST__.hold(n), name);
const release = (p, name, reply) => p.evaluate(([n, r]) => window.__FAKE_HOST__.release(n, r), [name, reply]);
const ids = (p) => p.$$eval("#grid .clip-card", (cards) => cards.map((c) => c.dataset.id));
const toasts = (p) => p.$$eval(".toast", (els) => els.map((e) => ({ text: e.textContent, warning: e.classList.contains("is-warning") })));

// list: a listing, or the source of one made inside the page (madeInPage) for thousands of clips.
async function libraryPage(list, options = {}) {
  const canned = typeof list === "string" ? { made: { library_list: list } } : { answers: { library_list: { ok: list }, library_stamp: { ok: list.stamp } } };
  const host = { ...(options.host ?? {}), ...canned, answers: { ...canned.answers, ...(options.host?.answers ?? {}) } };
  const page = await b.page({ ...options, host });
  // 2,000 canned clips under a loaded machine can take longer than the default 30 s to load.
  await page.goto(`${b.origin}/library.html`, { timeout: 90000 });
  if (options.clock) await page.clock.runFor(1000);
  await ready(page);
  await page.waitForFunction(() => document.getElementById("summary").textContent !== "");
  return page;
}

// Twelve clips, one every 8 hours back from 2026-03-07 23:00 UTC: three a day over four days.
const TWELVE = [
  ["Boss down", "Elden Ring", 40, 120, true, ["c1"]],
  ["Clutch 1v3", "Valorant", 95, 60, false, []],
  ["ace on b", "Valorant", 12, 300, true, ["c1"]],
  ["Élan", null, 60, 10, false, []],
  ["Ceiling shot", "Rocket League", 25, 80, false, ["c2"]],
  ["Boss again", "Elden Ring", 120, 500, true, []],
  ["Zed", "Valorant", 8, 20, false, ["c1"]],
  ["Mid", "Rocket League", 70, 45, false, []],
  ["boss rush", "Elden Ring", 33, 150, false, ["c2"]],
  ["Clip 10", "Valorant", 50, 90, true, []],
  ["Clip 9", null, 15, 30, false, []],
  ["Nat 20", "Baldur's Gate 3", 100, 200, false, ["c1"]],
].map(([title, game, seconds, mib, favorite, cols], i) => ({
  clip: libraryClip({ id: `c${String(i).padStart(2, "0")}.mp4`, title, game, duration_ms: seconds * 1000, bytes: mib * 1024 * 1024, favorite, modified: T0 - i * 8 * 3600 }),
  cols,
}));
const TWELVE_LISTING = listing(
  TWELVE.map((x) => x.clip),
  [
    collection("c1", "Best", ["c11.mp4", "c00.mp4", "c06.mp4", "c02.mp4"]),
    collection("c2", "Cars", ["c04.mp4", "c08.mp4"]),
  ],
);
const n = (...list) => list.map((i) => `c${String(i).padStart(2, "0")}.mp4`);

test("what shows at first and what appears with a selection, a scope or a search that finds nothing", async () => {
  const page = await libraryPage(TWELVE_LISTING);
  const shown = async (ids_) => Object.fromEntries(await Promise.all(ids_.map(async (id) => [id, await page.isVisible(`#${id}`)])));
  const always = ["summary", "open-folder", "new-collection", "collections", "q", "show-all", "show-fav", "count", "games", "grid"];
  const later = ["scan-note", "scope", "sel-uncol", "empty", "selbar"];
  const all = (ids_, value) => Object.fromEntries(ids_.map((id) => [id, value]));
  assert.deepEqual(await shown([...always, ...later]), { ...all(always, true), ...all(later, false) });
  // The search field keeps no history of its own and does not correct what is typed.
  assert.deepEqual(await page.$eval("#q", (q) => [q.autocomplete, q.spellcheck]), ["off", false]);
  // A selection brings its bar; within a collection, also "remove from collection".
  await page.click('#grid .clip-card[data-id="c00.mp4"] [data-act="select"]');
  assert.deepEqual(await shown(["selbar", "sel-uncol", "scope"]), { selbar: true, "sel-uncol": false, scope: false });
  await page.click('#collections [data-col="c1"]');
  assert.deepEqual(await shown(["selbar", "sel-uncol", "scope"]), { selbar: true, "sel-uncol": true, scope: true });
  assert.equal(await page.textContent("#scope-name"), "Best");
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#selbar"), false);
  // Ctrl K goes to the search; a search that finds nothing says so.
  await page.keyboard.press("Control+k");
  assert.equal(await page.evaluate(() => document.activeElement.id), "q");
  await page.keyboard.type("nothing like this");
  await page.waitForFunction(() => !document.getElementById("empty").hidden);
  assert.equal(await ids(page).then((list) => list.length), 0);
  await page.close();
});

test("a table over twelve clips: groupings, orders, search, chips, favourites and scope", async () => {
  const rows = [
    { name: "by date, newest", set: {}, groups: [n(0, 1, 2), n(3, 4, 5), n(6, 7, 8), n(9, 10, 11)] },
    { name: "by date, oldest", set: { sort: "old" }, groups: [n(11, 10, 9), n(8, 7, 6), n(5, 4, 3), n(2, 1, 0)] },
    { name: "by game, newest", set: { group: "game" }, groups: [n(0, 5, 8), n(1, 2, 6, 9), n(3, 10), n(4, 7), n(11)] },
    { name: "longest", set: { group: "none", sort: "long" }, groups: [n(5, 11, 1, 7, 3, 9, 0, 8, 4, 10, 2, 6)] },
    { name: "biggest", set: { group: "none", sort: "big" }, groups: [n(5, 2, 11, 8, 0, 9, 4, 1, 7, 10, 6, 3)] },
    { name: "A to Z: case, accents and numbers", set: { group: "none", sort: "az" }, groups: [n(2, 5, 0, 8, 4, 10, 9, 1, 3, 7, 11, 6)] },
    { name: "search a title word", set: { group: "none", q: "BOSS" }, groups: [n(0, 5, 8)] },
    { name: "search a game", set: { group: "none", q: "valo" }, groups: [n(1, 2, 6, 9)] },
    { name: "search without accents", set: { group: "none", q: "ela" }, groups: [n(3)] },
    { name: "search two words", set: { group: "none", q: "boss  ring" }, groups: [n(0, 5, 8)] },
    { name: "a game chip", set: { group: "none", game: "Rocket League" }, groups: [n(4, 7)] },
    { name: "favourites", set: { group: "none", fav: true }, groups: [n(0, 2, 5, 9)] },
    { name: "a collection", set: { group: "none", scope: "c1" }, groups: [n(0, 2, 6, 11)] },
    { name: "a collection's favourites, oldest", set: { group: "none", sort: "old", scope: "c1", fav: true }, groups: [n(2, 0)] },
    { name: "nothing matches", set: { q: "no such clip" }, groups: [] },
  ];
  const page = await libraryPage(TWELVE_LISTING);
  assert.equal(await page.textContent("#show-fav-count"), "4");
  assert.equal(await page.textContent("#col-count"), "2");
  assert.deepEqual(await page.$$eval("#games .chip", (c) => c.map((x) => x.textContent)), ["Baldur's Gate 3", "Elden Ring", "Rocket League", "Valorant"]);
  for (const row of rows) {
    // Each row starts from the page as it first opens.
    await page.goto(`${b.origin}/library.html`, { timeout: 90000 });
    await page.waitForFunction(() => document.querySelectorAll("#grid .clip-card").length === 12);
    const s = row.set;
    for (const id of ["group", "sort"]) {
      if (s[id]) await page.$eval(`#${id}`, (el, v) => ((el.value = v), el.dispatchEvent(new Event("change", { bubbles: true }))), s[id]);
    }
    if (s.q) await page.fill("#q", s.q);
    if (s.game) await page.click(`#games .chip[data-game="${s.game}"]`);
    if (s.fav) await page.click("#show-fav");
    if (s.scope) await page.click(`#collections [data-col="${s.scope}"] .col-name`);
    const seen = await page.$$eval("#grid .clip-group", (groups) =>
      groups.map((g) => ({ ids: [...g.querySelectorAll(".clip-card")].map((c) => c.dataset.id), head: g.querySelector(".group-count")?.textContent ?? null })),
    );
    assert.deepEqual(seen.map((g) => g.ids), row.groups, row.name);
    if ((s.group ?? "date") !== "none") assert.deepEqual(seen.map((g) => g.head), row.groups.map((g) => String(g.length)), row.name);
    const total = row.groups.flat().length;
    assert.equal(await page.textContent("#count"), `${total} ${total === 1 ? "clip" : "clips"}`, row.name);
    assert.equal(await page.isVisible("#empty"), total === 0, row.name);
    assert.equal(await page.isVisible("#scope"), Boolean(s.scope), row.name);
  }
  await page.fill("#q", "");
  await page.click('#collections [data-col="c2"] .col-name');
  assert.equal((await ids(page)).length, 2);
  await page.click("#scope-clear");
  assert.equal((await ids(page)).length, 12);
  await page.keyboard.press("Control+k");
  assert.equal(await page.evaluate(() => document.activeElement.id), "q");
  await page.close();
});

test("the scan note tells of a cut listing, other videos, unreadable entries and the folder's error; the folder opens", async () => {
  const scan = { dir: "D:\\Clips", exists: true, error: "cannot read D:\\Clips: denied", entries: 9, mp4: 3, listed: 2, other_videos: 2, other_video_names: ["a.mkv", "b.webm"], unreadable: 1, unreadable_names: ["bad?"], errors: [], probed: 2, truncated: true, took_ms: 3 };
  const page = await libraryPage(listing(manyClips(2), [], { scan }));
  const note = await page.textContent("#scan-note");
  for (const part of ["cannot read D:\\Clips: denied", "first 2 clips", "2 other video files", "a.mkv, b.webm", "1 entry could not be read", "bad?"]) assert.ok(note.includes(part), part);
  await page.click("#open-folder");
  await page.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "open_clips_folder"));
  await page.close();
});

test("2,000 clips: 48 cards at first, 96 once the sentinel is in view", async () => {
  const page = await libraryPage(madeInPage(2000));
  await page.waitForTimeout(300);
  assert.equal((await ids(page)).length, 48);
  // The first listing's marks, in order, each once.
  const marks = await page.evaluate(() => ["list-asked", "listed", "first-cards"].map((n) => performance.getEntriesByName(`library:${n}`).map((e) => e.startTime)));
  assert.ok(marks.every((m) => m.length === 1) && marks[0][0] <= marks[1][0] && marks[1][0] <= marks[2][0], JSON.stringify(marks));
  await page.locator("#more-sentinel").scrollIntoViewIfNeeded();
  await page.waitForFunction(() => document.querySelectorAll("#grid .clip-card").length >= 96);
  await page.waitForTimeout(300);
  assert.equal((await ids(page)).length, 96);
  assert.deepEqual((await ids(page)).slice(46, 50), manyClips(50).slice(46, 50).map((c) => c.id));
  await page.close();
});

// 200 clips, five a day (a day's group straddles the pages' and the drawing's steps), four games
// and no game, lengths in no order.
const LONG = listing(
  manyClips(200, undefined, (i) => ({ modified: T0 - i * 17_280, game: ["Elden Ring", "Valorant", null, "Rocket League"][i % 4], duration_ms: (((i * 37) % 101) + 1) * 1000 })),
);

// The groups the listing rules give, worked out here: the order, then groups in the order of
// their first clip (dates are UTC days: the pages run under UTC).
function expectedGroups(clips, group, sort) {
  const byId = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  const order = {
    new: (a, b) => b.modified - a.modified || byId(a, b),
    old: (a, b) => a.modified - b.modified || byId(a, b),
    long: (a, b) => b.duration_ms - a.duration_ms || b.modified - a.modified || byId(a, b),
  }[sort];
  const key = { date: (c) => new Date(c.modified * 1000).toISOString().slice(0, 10), game: (c) => c.game ?? "", none: () => "" }[group];
  const groups = new Map();
  for (const c of [...clips].sort(order)) groups.set(key(c), [...(groups.get(key(c)) ?? []), c.id]);
  return [...groups.values()];
}

const drawnGroups = (p) =>
  p.$$eval("#grid .clip-group", (groups) =>
    groups.map((g) => ({ ids: [...g.querySelectorAll(".clip-card")].map((c) => c.dataset.id), head: g.querySelector(".group-count")?.textContent ?? null })),
  );

async function scrollToEnd(page, total) {
  while ((await ids(page)).length < total) {
    await page.locator("#more-sentinel").scrollIntoViewIfNeeded();
    await page.waitForTimeout(50);
  }
}

test("a long list drawn page by page: each clip once, in order, every group whole with its count; a reload deep in it keeps the view", async () => {
  const rows = [
    { group: "date", sort: "old" },
    { group: "date", sort: "long" },
    { group: "game", sort: "new" },
    { group: "none", sort: "long" },
    { group: "date", sort: "new" },
  ];
  const page = await libraryPage(LONG);
  for (const row of rows) {
    const name = `${row.group}, ${row.sort}`;
    await page.evaluate(() => window.scrollTo(0, 0));
    for (const id of ["group", "sort"]) await page.$eval(`#${id}`, (el, v) => ((el.value = v), el.dispatchEvent(new Event("change", { bubbles: true }))), row[id]);
    assert.equal((await ids(page)).length, 48, name);
    await scrollToEnd(page, 200);
    const want = expectedGroups(LONG.clips, row.group, row.sort);
    const seen = await drawnGroups(page);
    assert.deepEqual(seen.map((g) => g.ids), want, name);
    assert.deepEqual(seen.map((g) => g.head), want.map((g) => (row.group === "none" ? null : String(g.length))), name);
  }
  // Deep in the list of many groups, a star asks for a new listing: every card comes back and
  // the starred card stays where it was on the screen.
  const lists = (await calls(page, "library_list")).length;
  const last = LONG.clips[150].id;
  // Its place is taken as the star is clicked, not before: the groups around it take their drawn
  // sizes in the frames after the scroll, and the click may scroll the star into view again.
  await page.evaluate((id) => {
    const card = document.querySelector(`.clip-card[data-id="${CSS.escape(id)}"]`);
    card.scrollIntoView({ block: "center" });
    window.__formerCard = card;
    card.querySelector('[data-act="fav"]').addEventListener("click", () => (window.__before = card.getBoundingClientRect().top));
  }, last);
  await page.click(`.clip-card[data-id="${last}"] [data-act="fav"]`);
  const before = await page.evaluate(() => window.__before);
  await page.waitForFunction((n) => window.__FAKE_HOST__.log.filter((c) => c.name === "library_list").length > n, lists);
  await page.waitForFunction(() => !window.__formerCard.isConnected && document.querySelectorAll("#grid .clip-card").length === 200);
  const seen = await drawnGroups(page);
  assert.deepEqual(seen.map((g) => g.ids), expectedGroups(LONG.clips, "date", "new"));
  const after = await page.evaluate((id) => document.querySelector(`.clip-card[data-id="${CSS.escape(id)}"]`).getBoundingClientRect().top, last);
  assert.ok(Math.abs(after - before) < 2, JSON.stringify({ before, after }));
  await page.close();
});

// 96 clips with thumbnails, five a day: the tenth day's group straddles the first page's end.
const PICTURED = listing(manyClips(96, undefined, (i) => ({ modified: T0 - i * 17_280, thumb: `k${i}` })));

test("a card's picture is asked for once its group is drawn; one that does not load leaves the gradient", async () => {
  const rows = [
    { name: "pictures that load", thumbBase: "/assets/apple-touch-icon.png?key=", loads: true },
    { name: "pictures that fail", thumbBase: "nurvo://localhost/thumb/", loads: false },
  ];
  for (const row of rows) {
    const thumbBase = row.thumbBase.startsWith("/") ? `${b.origin}${row.thumbBase}` : row.thumbBase;
    const page = await libraryPage(PICTURED, { host: { thumbBase } });
    const picture = (id) =>
      page.$eval(`.clip-card[data-id="${id}"] .thumb-img`, (img) => ({
        src: img.getAttribute("src"),
        shown: img.getClientRects().length > 0 && img.complete && img.naturalWidth > 0,
        hidden: img.hidden,
      }));
    const settled = (id) =>
      page.waitForFunction(
        (card) => {
          const img = document.querySelector(`.clip-card[data-id="${card}"] .thumb-img`);
          return img.hasAttribute("src") && (img.hidden || (img.complete && img.naturalWidth > 0));
        },
        id,
      );
    const want = (id) => ({ src: `${thumbBase}${encodeURIComponent(`k${Number(id.match(/\d+/)[0])}`)}.jpg`, shown: row.loads, hidden: !row.loads });
    const first = manyClips(1)[0].id;
    await settled(first);
    assert.deepEqual(await picture(first), want(first), row.name);
    // A group far below the view has not asked for its pictures; brought into view, it does.
    const far = manyClips(41)[40].id;
    assert.equal((await picture(far)).src, null, row.name);
    await page.$eval(`.clip-card[data-id="${far}"]`, (card) => card.scrollIntoView({ block: "center" }));
    await settled(far);
    assert.deepEqual(await picture(far), want(far), row.name);
    // The straddling group stays in view while the next page continues it: its new cards ask
    // for their pictures as they come.
    await page.locator("#more-sentinel").scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelectorAll("#grid .clip-card").length === 96);
    for (const id of manyClips(50).slice(45).map((c) => c.id)) {
      await settled(id);
      assert.deepEqual(await picture(id), want(id), `${row.name}: ${id}`);
    }
    await page.close();
  }
});

test("with the page clock: the stamp every 3 s, a listing only when it changed; the preview after 350 ms", async () => {
  const first = listing(manyClips(3));
  const page = await libraryPage(first, { clock: true });
  const count = async (name) => (await calls(page, name)).length;
  const lists = await count("library_list");
  const stamps = await count("library_stamp");
  await page.clock.runFor(3000);
  assert.equal(await count("library_stamp"), stamps + 1);
  await page.clock.runFor(6000);
  assert.equal(await count("library_stamp"), stamps + 3);
  assert.equal(await count("library_list"), lists);
  const second = listing(manyClips(4), [], { stamp: "0000000000000002" });
  await setAnswer(page, "library_list", { ok: second });
  await setAnswer(page, "library_stamp", { ok: "0000000000000002" });
  await page.clock.runFor(3000);
  await page.waitForFunction(() => document.querySelectorAll("#grid .clip-card").length === 4);
  await page.clock.runFor(6000);
  assert.equal(await count("library_list"), lists + 1);

  await page.hover("#grid .clip-card .clip-title");
  await page.clock.runFor(300);
  assert.equal(await page.$eval("#grid .clip-card .hover-preview", (el) => el.classList.contains("is-on")), false);
  await page.clock.runFor(50);
  const preview = await page.$eval("#grid .clip-card .hover-preview", (el) => ({ on: el.classList.contains("is-on"), src: el.querySelector("video")?.getAttribute("src"), muted: el.querySelector("video")?.muted }));
  assert.deepEqual(preview, { on: true, src: `nurvo://localhost/clip/${encodeURIComponent(manyClips(1)[0].id)}`, muted: true });
  await page.mouse.move(5, 5);
  assert.equal(await page.$eval("#grid .clip-card .hover-preview", (el) => el.classList.contains("is-on") || el.children.length > 0), false);
  await page.close();
});

const A = "Alpha <b>&.mp4";
const B = "Beta.mp4";
const C = "Gamma.mp4";
const SMALL = listing(
  [libraryClip({ id: A, title: "Alpha <b>&", modified: T0 }), libraryClip({ id: B, modified: T0 - 60 }), libraryClip({ id: C, modified: T0 - 120 })],
  [collection("c1", "One", [A]), collection("c2", "Two", [])],
);

async function dragTo(page, id, target) {
  await page.evaluate(
    ([clipId, sel]) => {
      const card = document.querySelector(`.clip-card[data-id="${CSS.escape(clipId)}"]`);
      const to = document.querySelector(sel);
      const data = new DataTransfer();
      card.dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: data }));
      const over = new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: data });
      to.dispatchEvent(over);
      window.__dragState = { dragging: document.body.classList.contains("is-dragging-clips"), lit: to.classList.contains("is-drop"), accepted: over.defaultPrevented };
      to.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));
      card.dispatchEvent(new DragEvent("dragend", { bubbles: true, dataTransfer: data }));
    },
    [id, target],
  );
  assert.deepEqual(await page.evaluate(() => window.__dragState), { dragging: true, lit: true, accepted: true });
  assert.equal(await page.evaluate(() => document.body.classList.contains("is-dragging-clips")), false);
}

const card = (id) => `.clip-card[data-id="${id.replace(/"/g, '\\"')}"]`;
const menuPick = async (page, id, act) => {
  await page.click(`${card(id)} [data-act="menu"]`);
  await page.click(`.menu [data-menu="${act}"]`);
};
const selectAB = async (page) => {
  await page.click(`${card(A)} [data-act="select"]`);
  await page.click(`${card(B)} [data-act="select"]`);
};

test("a table of actions: each sends its command with its arguments", async () => {
  const rows = [
    { name: "star", steps: (p) => p.click(`${card(A)} [data-act="fav"]`), expect: ["library_favorite", { ids: [A], on: true }] },
    { name: "menu: open", steps: (p) => menuPick(p, A, "open"), expect: ["library_open", { id: A }] },
    { name: "menu: show in folder", steps: (p) => menuPick(p, A, "reveal"), expect: ["library_reveal", { id: A }] },
    { name: "menu: copy", steps: (p) => menuPick(p, A, "copy"), expect: ["library_copy", { ids: [A] }] },
    { name: "menu: favourite", steps: (p) => menuPick(p, B, "fav"), expect: ["library_favorite", { ids: [B], on: true }] },
    { name: "menu: add to a collection", steps: (p) => menuPick(p, A, "col:c2"), expect: ["library_collection_clips", { id: "c2", ids: [A], add: true }] },
    { name: "menu: delete", steps: (p) => menuPick(p, A, "delete"), expect: ["library_delete", { ids: [A] }] },
    {
      name: "menu: rename in place",
      steps: async (p) => {
        await menuPick(p, A, "rename");
        await p.fill(`${card(A)} .clip-title input`, "Better name");
        await p.keyboard.press("Enter");
      },
      expect: ["library_rename", { id: A, title: "Better name" }],
    },
    { name: "selection: favourite", steps: async (p) => (await selectAB(p), p.click("#sel-fav")), expect: ["library_favorite", { ids: [A, B], on: true }] },
    { name: "selection: copy", steps: async (p) => (await selectAB(p), p.click("#sel-copy")), expect: ["library_copy", { ids: [A, B] }] },
    { name: "selection: delete", steps: async (p) => (await selectAB(p), p.click("#sel-del")), expect: ["library_delete", { ids: [A, B] }] },
    {
      name: "selection: add to a collection",
      steps: async (p) => (await selectAB(p), await p.click("#sel-col"), p.click('.menu [data-menu="col:c2"]')),
      expect: ["library_collection_clips", { id: "c2", ids: [A, B], add: true }],
    },
    {
      name: "selection: remove from the scoped collection",
      steps: async (p) => (await p.click('[data-col="c1"] .col-name'), await p.click(`${card(A)} [data-act="select"]`), p.click("#sel-uncol")),
      expect: ["library_collection_clips", { id: "c1", ids: [A], add: false }],
    },
    { name: "drag onto a collection", steps: (p) => dragTo(p, B, '[data-col="c1"]'), expect: ["library_collection_clips", { id: "c1", ids: [B], add: true }] },
    { name: "drag onto the new collection", steps: (p) => dragTo(p, C, "#new-collection"), expect: ["library_collection_create", { name: "New collection", ids: [C] }] },
    {
      name: "collection: rename",
      steps: async (p) => {
        await p.click('[data-col="c2"] [data-col-menu]');
        await p.click('.menu [data-menu="rename"]');
        await p.fill('[data-col="c2"] .col-name input', "Cars");
        await p.keyboard.press("Enter");
      },
      expect: ["library_collection_rename", { id: "c2", name: "Cars" }],
    },
    { name: "collection: delete", steps: async (p) => (await p.click('[data-col="c2"] [data-col-menu]'), p.click('.menu [data-menu="delete"]')), expect: ["library_collection_delete", { id: "c2" }] },
  ];
  const mutating = /^library_(favorite|open|reveal|copy|delete|rename|collection_.*)$/;
  const page = await libraryPage(SMALL, { host: { answers: { library_delete: { ok: { deleted: [], failed: [] } }, library_collection_create: { ok: collection("c3", "New collection", []) } } } });
  for (const row of rows) {
    // Each row starts from the page as it first opens.
    await page.goto(`${b.origin}/library.html`, { timeout: 90000 });
    await page.waitForFunction(() => document.querySelectorAll("#grid .clip-card").length === 3);
    const before = (await calls(page)).length;
    await row.steps(page);
    await page.waitForFunction((n) => window.__FAKE_HOST__.log.slice(n).some((c) => /^library_(favorite|open|reveal|copy|delete|rename|collection_)/.test(c.name)), before);
    const sent = (await calls(page)).slice(before).filter((c) => mutating.test(c.name));
    assert.deepEqual(sent.map((c) => [c.name, c.args]), [row.expect], row.name);
  }
  await page.close();
});

test("each failed delete shows its reason; a refused rename shows its text", async () => {
  const page = await libraryPage(SMALL, {
    host: { answers: { library_delete: { ok: { deleted: [A], failed: [[B, "in use by another program"], [C, `clip not found: ${C}`]] } }, library_rename: { err: "bad name" } } },
  });
  await selectAB(page);
  await page.click(`${card(C)} [data-act="select"]`);
  await page.click("#sel-del");
  await page.waitForFunction(() => document.querySelectorAll(".toast.is-warning").length === 2);
  const warned = (await toasts(page)).filter((x) => x.warning).map((x) => x.text);
  assert.deepEqual(warned, [`${B} was not deleted: in use by another program`, `${C} was not deleted: clip not found: ${C}`]);
  await menuPick(page, B, "rename");
  await page.fill(`${card(B)} .clip-title input`, "CON");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => [...document.querySelectorAll(".toast.is-warning")].some((t) => t.textContent === "bad name"));
  await page.close();
});

async function openViewerOn(page, id) {
  await page.click(`${card(id)} .clip-title`);
  await page.waitForSelector(".viewer");
}

test("export: cancelled dialog, progress and Cancel, and the done actions on the answered path only", async () => {
  const page = await libraryPage(SMALL, { host: { answers: { clip_export: { err: "cancelled" } } } });
  await openViewerOn(page, B);
  const job = () => page.$eval(".viewer-job", (el) => ({ state: el.dataset.state, bar: !el.querySelector(".job-progress").hidden, cancel: !el.querySelector('[data-v="cancel"]').hidden, done: !el.querySelector(".job-done").hidden }));

  await page.click('[data-v="export-file"]');
  await page.waitForFunction(() => document.querySelector(".viewer-job").dataset.state === "cancelled");
  const [sent] = await calls(page, "clip_export");
  assert.deepEqual(sent.args.request, { id: B, start_ms: 0, end_ms: null, mode: "full", target: "file", dest: "Beta.mp4" });
  assert.deepEqual(await job(), { state: "cancelled", bar: false, cancel: false, done: false });

  await hold(page, "clip_export");
  await page.click('[data-v="export-file"]');
  await page.waitForFunction(() => window.__FAKE_HOST__.waiting("clip_export") === 1);
  assert.deepEqual(await job(), { state: "waiting", bar: false, cancel: false, done: false });
  const id = (await calls(page, "clip_export")).at(-1).args.job;
  await emitEvent(page, "export-progress", { job: "someone else's", p: 0.5 });
  assert.equal((await job()).bar, false);
  await emitEvent(page, "export-progress", { job: id, p: 0.25 });
  assert.deepEqual(await job(), { state: "running", bar: true, cancel: true, done: false });
  assert.equal(await page.$eval(".job-bar", (el) => el.style.width), "25%");
  await page.click('[data-v="cancel"]');
  await page.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "clip_export_cancel"));
  assert.deepEqual((await calls(page, "clip_export_cancel")).map((c) => c.args), [{ job: id }]);
  await release(page, "clip_export", { err: "the export was cancelled" });
  await page.waitForFunction(() => document.querySelector(".viewer-job").dataset.state === "cancelled");
  assert.deepEqual(await job(), { state: "cancelled", bar: false, cancel: false, done: false });

  await page.click('[data-v="export-file"]');
  await page.waitForFunction(() => window.__FAKE_HOST__.waiting("clip_export") === 1);
  await release(page, "clip_export", { ok: { job: "x", id: null, path: "/home/me/Videos/Beta (2).mp4", bytes: 1234 } });
  await page.waitForFunction(() => document.querySelector(".viewer-job").dataset.state === "done");
  await page.click('[data-v="job-copy"]');
  await page.click('[data-v="job-show"]');
  await page.dispatchEvent('[data-v="job-drag"]', "pointerdown");
  await page.waitForFunction(() => window.__FAKE_HOST__.log.filter((c) => /_path$/.test(c.name)).length === 3);
  const paths = (await calls(page)).filter((c) => /^library_.*_path$/.test(c.name)).map((c) => [c.name, c.args]);
  const answered = { path: "/home/me/Videos/Beta (2).mp4" };
  assert.deepEqual(paths, [["library_copy_path", answered], ["library_reveal_path", answered], ["library_drag_path", answered]]);
  assert.deepEqual((await toasts(page)).filter((x) => x.warning), []);

  await page.click('[data-v="export-clipboard"]');
  await page.waitForFunction(() => window.__FAKE_HOST__.waiting("clip_export") === 1);
  const compact = (await calls(page, "clip_export")).at(-1).args.request;
  assert.deepEqual([compact.mode, compact.target, compact.dest], ["compact", "clipboard", null]);
  await release(page, "clip_export", { err: "the encoder failed" });
  await page.waitForFunction(() => document.querySelector(".viewer-job").dataset.state === "failed");
  assert.equal(await page.textContent(".viewer-job .job-text"), "the encoder failed");
  await page.close();
});

test("the viewer: the trim sends its range, Save replaces or keeps the original, the title renames", async () => {
  const clip = libraryClip({ id: "Trim me.mp4", duration_ms: 10_000, markers: [2000, 7000] });
  const page = await libraryPage(listing([clip]), { host: { answers: { clip_export: { ok: { job: "x", id: "Trim me.mp4", path: "/c/Trim me.mp4", bytes: 1 } }, library_rename: { ok: { ...clip, id: "Renamed.mp4", title: "Renamed" } } } } });
  await openViewerOn(page, clip.id);
  assert.equal(await page.locator(".trim-mark").count(), 2);
  await page.focus(".trim-handle.is-in");
  for (let i = 0; i < 2; i++) await page.keyboard.press("Shift+ArrowRight");
  await page.focus(".trim-handle.is-out");
  for (let i = 0; i < 5; i++) await page.keyboard.press("Shift+ArrowLeft");
  assert.equal(await page.textContent(".trim-length"), "Selection 0:03.0");
  // Keeping the original first: a save in place makes a new clip, and the viewer opens afresh
  // on it with the whole of it selected.
  await page.check('[data-v="keep"]');
  await page.click('[data-v="save"]');
  await page.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "clip_export"));
  await page.waitForFunction(() => document.querySelector(".viewer-job").dataset.state !== "waiting");
  await page.uncheck('[data-v="keep"]');
  await page.click('[data-v="save"]');
  await page.waitForFunction(() => window.__FAKE_HOST__.log.filter((c) => c.name === "clip_export").length === 2);
  const sent = (await calls(page, "clip_export")).map((c) => c.args.request);
  assert.deepEqual(
    sent.map((r) => [r.start_ms, r.end_ms, r.mode, r.target]),
    [[2000, 5000, "full", "library"], [2000, 5000, "full", "replace"]],
  );
  await page.waitForFunction(() => document.querySelector(".viewer-job")?.dataset.state === "finished");
  await page.click(".viewer-title");
  await page.fill(".viewer-title input", "Renamed");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__FAKE_HOST__.log.some((c) => c.name === "library_rename"));
  assert.deepEqual((await calls(page, "library_rename"))[0].args, { id: "Trim me.mp4", title: "Renamed" });
  await page.waitForFunction(() => document.querySelector(".viewer-video").getAttribute("src").endsWith("/Renamed.mp4"));
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.body.classList.contains("viewer-open")), false);
  await page.close();
});

test("import: picked and dropped paths listed, the scope's collection passed, skipped reasons shown", async () => {
  const picked = ["/home/me/a.mp4", "/home/me/notes.txt"];
  const dropped = "/media/usb/b.mp4";
  const page = await libraryPage(SMALL, {
    host: {
      answers: {
        library_pick_files: { ok: picked },
        library_import: { ok: { imported: ["a.mp4", "b.mp4"], skipped: [["/home/me/notes.txt", "not an MP4 file"]] } },
      },
    },
  });
  await page.click('[data-col="c2"] .col-name');
  await page.click('.page-actions [data-sheet="import"]');
  await page.click("#import-pick");
  await page.waitForFunction(() => document.querySelectorAll("#import-list .import-file").length === 2);
  await emitEvent(page, "host:drag-drop", { paths: [dropped] });
  await page.waitForFunction(() => document.querySelectorAll("#import-list .import-file").length === 3);
  assert.equal(await page.$eval("#import-col", (el) => el.value), "c2");
  const lists = (await calls(page, "library_list")).length;
  await page.click("#import-go");
  await page.waitForFunction(() => document.querySelector('.import-file[data-state="skipped"]'));
  assert.deepEqual((await calls(page, "library_import")).map((c) => c.args), [{ paths: [...picked, dropped], collection: "c2" }]);
  const states = await page.$$eval(".import-file", (els) => els.map((e) => [e.dataset.state, e.querySelector(".import-path").textContent]));
  assert.deepEqual(states, [
    ["done", picked[0]],
    ["skipped", `${picked[1]} — not an MP4 file`],
    ["done", dropped],
  ]);
  assert.equal(await page.textContent("#import-summary"), "2 imported, 1 skipped");
  await page.waitForFunction((n) => window.__FAKE_HOST__.log.filter((c) => c.name === "library_list").length > n, lists);
  await page.close();
});
