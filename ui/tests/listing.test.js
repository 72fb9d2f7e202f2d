// The library's listing rules on their own, without a page: the search, the filters and how they
// combine, the orders and their ties, the local day of a clip, the groups' heads, order and
// counts.
process.env.TZ = "Europe/Madrid"; // a zone with summer time, read by Date from here on
import { test } from "node:test";
import assert from "node:assert/strict";
import { filtered, dayKey, groupHead, grouped, countFrom, inOrderGroups, scopeCollection } from "../assets/library/listing.js";
import { libraryClip, listing, collection, T0 } from "./support/clips.js";

const VIEW = { q: "", fav: false, group: "date", sort: "new", mode: "grid", game: null, scope: null };
const HOUR = 3600;

// Five clips; ties in length and size on purpose.
const CLIPS = [
  libraryClip({ id: "a.mp4", title: "Élan vital", game: "Elden Ring", modified: T0, duration_ms: 30_000, bytes: 10, favorite: true }),
  libraryClip({ id: "b.mp4", title: "clip 10", game: "Valorant", modified: T0 - 1 * HOUR, duration_ms: 90_000, bytes: 30 }),
  libraryClip({ id: "c.mp4", title: "Clip 9", game: null, modified: T0 - 30 * HOUR, duration_ms: 30_000, bytes: 30, favorite: true }),
  libraryClip({ id: "d.mp4", title: "boss RUSH", game: "Elden Ring", modified: T0 - 30 * HOUR, duration_ms: 5_000, bytes: 5 }),
  libraryClip({ id: "e.mp4", title: "ace", game: "Valorant", modified: T0 - 60 * HOUR, duration_ms: 90_000, bytes: 1 }),
];
const LISTING = listing(CLIPS, [collection("k1", "Best", ["a.mp4", "c.mp4", "e.mp4"])]);
const ids = (clips) => clips.map((c) => c.id[0]).join("");

test("the search, favourites, game and collection let through the clips that pass all of them", () => {
  const cases = [
    [{}, "abcde"],
    [{ q: "elan" }, "a"], // accents and case do not matter
    [{ q: "ÉLAN VITAL" }, "a"],
    [{ q: "  rush   boss " }, "d"], // every word, in any order, blanks anywhere
    [{ q: "elden" }, "ad"], // the game counts as text too
    [{ q: "boss valorant" }, ""],
    [{ fav: true }, "ac"],
    [{ game: "Valorant" }, "be"],
    [{ game: "" }, "c"], // the clips without a game
    [{ scope: "k1" }, "ace"],
    [{ scope: "k1", fav: true, q: "clip" }, "c"],
    [{ scope: "gone" }, "abcde"], // a collection no longer listed limits nothing
  ];
  for (const [change, expected] of cases) {
    assert.equal(ids(filtered(LISTING, { ...VIEW, ...change })), expected, JSON.stringify(change));
  }
  assert.equal(scopeCollection(LISTING, { ...VIEW, scope: "k1" }).name, "Best");
  assert.equal(scopeCollection(LISTING, { ...VIEW, scope: "gone" }), null);
});

test("each order, ties going to the newer clip and then to the id", () => {
  const cases = [
    ["new", "abcde"], // c and d share a time: by id
    ["old", "ecdba"],
    ["long", "beacd"], // 90 s: b is newer than e; 30 s: a is newer than c
    ["big", "bcade"], // 30 bytes: b is newer than c
    ["az", "edcba"], // without case or accents (É as E), numbers by value (9 before 10)
    ["nonsense", "abcde"], // an unknown order is the newest first
  ];
  for (const [sort, expected] of cases) assert.equal(ids(filtered(LISTING, { ...VIEW, sort })), expected, sort);
});

test("a clip's day is its local calendar day, also across the change to summer time", () => {
  const at = (y, m, d, h, min = 0) => new Date(y, m - 1, d, h, min).getTime() / 1000;
  const cases = [
    [at(2026, 3, 28, 23, 59), "2026-03-28"],
    [at(2026, 3, 29, 0, 0), "2026-03-29"], // the night the clocks go forward: a 23-hour day
    [at(2026, 3, 29, 23, 59), "2026-03-29"],
    [at(2026, 3, 30, 0, 0), "2026-03-30"],
    [at(2026, 10, 25, 23, 30), "2026-10-25"], // a 25-hour day
    [at(2026, 10, 26, 0, 30), "2026-10-26"],
    [Date.UTC(2026, 11, 31, 23, 30) / 1000, "2027-01-01"], // past midnight here, not yet in UTC
  ];
  // Forwards, backwards and mixed: the remembered day never answers for another.
  for (const order of [cases, [...cases].reverse(), [cases[4], cases[0], cases[5], cases[1], cases[6], cases[2], cases[3]]]) {
    for (const [seconds, key] of order) assert.equal(dayKey(seconds), key, new Date(seconds * 1000).toISOString());
  }
});

test("a group's head: today, yesterday, a date, a game or none", () => {
  const now = new Date(2026, 2, 8, 10, 0).getTime() / 1000;
  const clip = (y, m, d, h) => libraryClip({ id: "x.mp4", modified: new Date(y, m - 1, d, h).getTime() / 1000, game: "Valorant" });
  assert.deepEqual(groupHead(clip(2026, 3, 8, 0), "date", now), { day: "today" });
  assert.deepEqual(groupHead(clip(2026, 3, 7, 23), "date", now), { day: "yesterday" });
  const older = clip(2026, 3, 6, 23);
  assert.deepEqual(groupHead(older, "date", now), { date: older.modified });
  assert.deepEqual(groupHead(clip(2026, 3, 6, 23), "game", now), { game: "Valorant" });
  assert.deepEqual(groupHead(libraryClip({ id: "y.mp4" }), "game", now), { game: null });
  assert.equal(groupHead(older, "none", now), null);
});

test("groups stand in the order of their first clip, each keeping its clips' order, with their counts", () => {
  const cases = [
    // Already in group order: nothing is moved or counted ahead.
    [{ group: "none", sort: "big" }, "bcade", {}],
    [{ group: "date", sort: "new" }, "abcde", {}],
    [{ group: "date", sort: "old" }, "ecdba", {}],
    // Otherwise grouped, counted ahead.
    [{ group: "game", sort: "new" }, "adbec", { "Elden Ring": 2, Valorant: 2, "": 1 }],
    [{ group: "game", sort: "big" }, "becad", { Valorant: 2, "": 1, "Elden Ring": 2 }],
  ];
  for (const [change, expected, counts] of cases) {
    const view = { ...VIEW, ...change };
    const { clips, totals } = grouped(filtered(LISTING, view), view);
    assert.equal(ids(clips), expected, JSON.stringify(change));
    assert.deepEqual(Object.fromEntries(totals), counts, JSON.stringify(change));
    assert.equal(Object.keys(counts).length === 0, inOrderGroups(view));
  }
  // Counted when a head is drawn: from its first clip to the next group's. T0 is midnight in
  // Madrid, so b (an hour earlier) stands on the day before a.
  const byDay = filtered(LISTING, VIEW);
  assert.deepEqual([0, 1, 2, 4].map((from) => countFrom(byDay, from, "date")), [1, 1, 2, 1]);
  assert.equal(countFrom(byDay, 1, "none"), 4);
});
