// The library page: its state (the listing, the view's filters, the selection), loading and
// polling the listing, drawing it a page at a time, and the page's events. The rules of the
// search, orders and groups are written down in README.md.
import { t, esc, hydrateIcons, applyI18n, enhanceSelects, toast, fmtNum, MOCK_NOW, currentLanguage } from "../shared/index.js";
import { mockSource } from "./mock-source.js";
import { clipCard, groupOpen, GROUP_CLOSE, collectionCard } from "./render.js";
import { count, scanNote } from "./format.js";
import { PAGE, POLL_MS, HOVER_DELAY } from "./state.js";
import { wantThumb, useThumbSource, forgetCards, watchGroups, askPicturesIfDrawn } from "./thumbnails.js";
import { openMenu } from "./menus.js";
import * as act from "./actions.js";
import { wireClipDrag } from "./drag.js";
import { openViewer, viewerIsOpen } from "./viewer.js";

const EMPTY = { dir: "", clips: [], collections: [], stamp: "", scan: null };

let source = null;
let started = false;
let listing = EMPTY;
let byId = new Map();
const view = { q: "", fav: false, group: "date", sort: "new", mode: "grid", game: null, scope: null };
const selection = new Set();
let shown = []; // the clips the filters let through, in order
let totals = new Map(); // group key → clips in it (counted ahead, or when its head is drawn)
let rendered = 0;
let sentinel = null;
let now = () => Date.now();

const $ = (id) => document.getElementById(id);

// ---- The listing's rules -------------------------------------------------------------------

// Case and accents do not matter to the search.
function fold(text) {
  return String(text ?? "")
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .toLocaleLowerCase();
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const byId_ = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const ORDERS = {
  new: (a, b) => b.modified - a.modified || byId_(a, b),
  old: (a, b) => a.modified - b.modified || byId_(a, b),
  long: (a, b) => b.duration_ms - a.duration_ms || b.modified - a.modified || byId_(a, b),
  big: (a, b) => b.bytes - a.bytes || b.modified - a.modified || byId_(a, b),
  az: (a, b) => collator.compare(a.title, b.title) || b.modified - a.modified || byId_(a, b),
};

function scopeCollection() {
  return listing.collections.find((c) => c.id === view.scope) ?? null;
}

function filtered() {
  const words = fold(view.q).split(/\s+/).filter(Boolean);
  const scope = scopeCollection();
  const inScope = scope ? new Set(scope.clips) : null;
  return listing.clips
    .filter(
      (c) =>
        (!view.fav || c.favorite) &&
        (view.game === null || (c.game ?? "") === view.game) &&
        (!inScope || inScope.has(c.id)) &&
        (words.length === 0 || words.every((w) => fold(`${c.title} ${c.game ?? ""}`).includes(w))),
    )
    .sort(ORDERS[view.sort] ?? ORDERS.new);
}

// The local day of a time, as "yyyy-mm-dd". The last day's bounds are kept: a listing comes
// mostly in time order, so most clips fall in the day of the one before.
let lastDay = { from: 0, to: 0, key: "" };
function dayKey(seconds) {
  const ms = seconds * 1000;
  if (ms >= lastDay.from && ms < lastDay.to) return lastDay.key;
  const d = new Date(ms);
  const [y, m, day] = [d.getFullYear(), d.getMonth(), d.getDate()];
  lastDay = {
    from: new Date(y, m, day).getTime(),
    to: new Date(y, m, day + 1).getTime(),
    key: `${y}-${String(m + 1).padStart(2, "0")}-${String(day).padStart(2, "0")}`,
  };
  return lastDay.key;
}

function groupKey(clip) {
  if (view.group === "date") return dayKey(clip.modified);
  if (view.group === "game") return clip.game ?? "";
  return "all";
}

function groupTitle(clip) {
  if (view.group === "none") return null;
  if (view.group === "game") return clip.game ?? t("library.noGame");
  const key = dayKey(clip.modified);
  const today = now() / 1000;
  if (key === dayKey(today)) return t("library.today");
  if (key === dayKey(today - 86400)) return t("library.yesterday");
  return dayTitle(currentLanguage() === "es" ? "es-ES" : "en-GB").format(new Date(clip.modified * 1000));
}

// One day-title formatter per language (building one per group costs more than the group).
const dayTitles = new Map();
function dayTitle(locale) {
  if (!dayTitles.has(locale)) {
    dayTitles.set(locale, new Intl.DateTimeFormat(locale, { weekday: "long", day: "numeric", month: "long", year: "numeric" }));
  }
  return dayTitles.get(locale);
}

// ---- Drawing -------------------------------------------------------------------------------

// The cards past the first page go in a few at a time, in tasks that stop adding once SLICE_MS
// have passed, so that no task of a long list grows long, even on a busy machine.
const STEP = 4;
const SLICE_MS = 8;
let drawing = 0; // counts the redraws: a task of an earlier one is dropped
let filling = false; // cards are still being added
let formerSizes = new Map(); // group key → its height before a redraw, standing in until drawn

// A task for each slice: a message, which no timer clamp delays.
const laterTasks = [];
const laterChannel = new MessageChannel();
laterChannel.port1.onmessage = () => laterTasks.shift()?.();
function nextTask(fn) {
  laterTasks.push(fn);
  laterChannel.port2.postMessage(null);
}

// Under these the groups already follow the order (a day's clips stand together in time order),
// so nothing is grouped in advance and a group's count is taken when its head is drawn.
function inOrderGroups() {
  return view.group === "none" || (view.group === "date" && (view.sort === "new" || view.sort === "old"));
}

// The clips of the group whose first clip stands at `from` in `shown`.
function groupTotal(key, from) {
  if (!totals.has(key)) {
    let end = from;
    while (end < shown.length && groupKey(shown[end]) === key) end++;
    totals.set(key, end - from);
  }
  return totals.get(key);
}

// Adds the cards from `rendered` up to `limit` in this task, continuing the last group when the
// next clip belongs to it.
function renderUpTo(limit) {
  const grid = $("grid");
  const end = Math.min(limit, shown.length);
  if (end <= rendered) return;
  const slice = shown.slice(rendered, end);
  const continued = document.createElement("template");
  let i = 0;
  const last = grid.lastElementChild;
  if (last && last.dataset.group === groupKey(slice[0])) {
    let more = "";
    for (; i < slice.length && groupKey(slice[i]) === last.dataset.group; i++) {
      more += clipCard(slice[i], source, selection.has(slice[i].id));
    }
    continued.innerHTML = more;
  }
  let html = "";
  let open = null;
  for (let n = i; n < slice.length; n++) {
    const clip = slice[n];
    const key = groupKey(clip);
    if (key !== open) {
      if (open !== null) html += GROUP_CLOSE;
      const title = groupTitle(clip);
      html += groupOpen(key, title, title === null ? 0 : groupTotal(key, rendered + n));
      open = key;
    }
    html += clipCard(clip, source, selection.has(clip.id));
  }
  if (open !== null) html += GROUP_CLOSE;
  const rest = document.createElement("template");
  rest.innerHTML = html;
  for (const group of rest.content.children) {
    const size = formerSizes.get(group.dataset.group);
    if (size) group.style.containIntrinsicBlockSize = `auto ${size}px`;
  }
  // The new cards, found in their own fragments rather than among all the grid's cards.
  const cards = [...continued.content.querySelectorAll(".clip-card"), ...rest.content.querySelectorAll(".clip-card")];
  if (i > 0) {
    last.querySelector(".clip-grid").append(continued.content);
    askPicturesIfDrawn(last);
  }
  grid.append(rest.content);
  slice.forEach((clip, n) => {
    if (!clip.thumb && clip.readable !== false) wantThumb(clip.id, clip.thumb_key, cards[n]);
  });
  rendered = end;
}

// Adds the cards up to `limit` over as many tasks as it takes; `done` runs after the last.
function fillTo(limit, done = () => {}) {
  const run = drawing;
  const end = () => Math.min(limit, shown.length);
  filling = true;
  const step = () => {
    if (run !== drawing) return;
    const began = performance.now();
    do {
      renderUpTo(Math.min(end(), rendered + STEP));
    } while (rendered < end() && performance.now() - began < SLICE_MS);
    if (rendered < end()) {
      nextTask(step);
    } else {
      filling = false;
      done();
    }
  };
  nextTask(step);
}

// Looks at the sentinel afresh, so a sentinel still in view after a page asks for the next.
function rearm() {
  sentinel.unobserve($("more-sentinel"));
  sentinel.observe($("more-sentinel"));
}

// The groups stand in the order of their first clip; inside each the clips keep their order.
function grouped(clips) {
  totals = new Map();
  if (inOrderGroups()) return clips;
  const groups = new Map();
  for (const c of clips) {
    const key = groupKey(c);
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(c);
  }
  totals = new Map([...groups].map(([key, list]) => [key, list.length]));
  return [...groups.values()].flat();
}

// Draws the list afresh: the first page at once, and up to `limit` cards (the cards shown before
// a reload) in the tasks after. Meanwhile the grid keeps its height and each group out of view
// its former one, so the view does not jump.
function drawClips(limit) {
  drawing += 1;
  filling = false;
  shown = grouped(filtered());
  endHover();
  forgetCards();
  const grid = $("grid");
  const keep = limit > PAGE && rendered > PAGE ? grid.getBoundingClientRect().height : 0;
  formerSizes = keep ? new Map([...grid.children].map((g) => [g.dataset.group, g.getBoundingClientRect().height])) : new Map();
  grid.innerHTML = "";
  grid.classList.toggle("is-list", view.mode === "list");
  rendered = 0;
  renderUpTo(PAGE);
  if (limit > PAGE && rendered < shown.length) {
    grid.style.minHeight = keep ? `${keep}px` : "";
    fillTo(limit, () => {
      grid.style.minHeight = "";
      rearm();
    });
  } else {
    grid.style.minHeight = "";
    rearm();
  }
  const run = drawing;
  // Every clip still without a thumbnail is queued once the first cards are in; those whose
  // cards are in view go first.
  nextTask(() => {
    if (run !== drawing) return;
    for (const clip of shown) if (!clip.thumb && clip.readable !== false) wantThumb(clip.id, clip.thumb_key, null);
    for (const clip of listing.clips) if (!clip.thumb && clip.readable !== false) wantThumb(clip.id, clip.thumb_key, null);
  });
  $("count").textContent = count(shown.length);
  const empty = $("empty");
  empty.hidden = shown.length > 0;
  empty.textContent = t(listing.clips.length === 0 ? "library.empty" : "library.noMatch");
}

function drawChrome() {
  $("summary").textContent = t("library.summary", { n: fmtNum(listing.clips.length), dir: listing.dir ?? "" });
  const note = scanNote(listing.scan);
  $("scan-note").textContent = note;
  $("scan-note").hidden = note === "";
  let favorites = 0;
  const games = new Set();
  for (const c of listing.clips) {
    if (c.favorite) favorites += 1;
    if (c.game) games.add(c.game);
  }
  $("show-fav-count").textContent = fmtNum(favorites);
  $("show-all").setAttribute("aria-pressed", String(!view.fav));
  $("show-fav").setAttribute("aria-pressed", String(view.fav));
  $("col-count").textContent = fmtNum(listing.collections.length);
  $("collections").innerHTML = listing.collections
    .map((c) => collectionCard(c, byId, source, c.id === view.scope))
    .join("");
  $("games").innerHTML = [...games]
    .sort(collator.compare)
    .map((g) => `<button type="button" class="chip${view.game === g ? " is-on" : ""}" data-game="${esc(g)}" aria-pressed="${view.game === g}">${esc(g)}</button>`)
    .join("");
  const scope = scopeCollection();
  $("scope").hidden = !scope;
  $("scope-name").textContent = scope?.name ?? "";
  drawSelection();
}

function drawSelection() {
  for (const id of [...selection]) if (!byId.has(id)) selection.delete(id);
  const bar = $("selbar");
  bar.hidden = selection.size === 0;
  $("selcount").textContent = t("library.selected", { n: fmtNum(selection.size) });
  $("sel-uncol").hidden = !scopeCollection();
  const allFav = selectedIds().every((id) => byId.get(id)?.favorite);
  $("sel-fav").setAttribute("aria-label", t(allFav ? "library.menu.unfavorite" : "library.menu.favorite"));
  $("sel-fav").title = $("sel-fav").getAttribute("aria-label");
  for (const card of $("grid").querySelectorAll(".clip-card")) card.classList.toggle("is-selected", selection.has(card.dataset.id));
}

function draw(limit = PAGE) {
  drawClips(limit);
  drawChrome();
}

function selectedIds() {
  const order = shown.map((c) => c.id).filter((id) => selection.has(id));
  return [...order, ...[...selection].filter((id) => !order.includes(id))];
}

// ---- Loading -------------------------------------------------------------------------------

let loading = null;
let again = false;
let listedOnce = false;

// The first listing's timeline as performance marks, for timing the page from outside:
// asked, answered, and the frame that shows its first cards has been drawn.
function markFirstListing(name) {
  if (!listedOnce) performance.mark(`library:${name}`);
}

export async function reload() {
  if (!started) return;
  if (loading) {
    again = true;
    return loading;
  }
  loading = (async () => {
    do {
      again = false;
      try {
        markFirstListing("list-asked");
        const next = await source.list();
        markFirstListing("listed");
        listing = { ...EMPTY, ...next, clips: next?.clips ?? [], collections: next?.collections ?? [] };
        byId = new Map(listing.clips.map((c) => [c.id, c]));
        if (view.scope && !scopeCollection()) view.scope = null;
        draw(Math.max(PAGE, rendered));
        if (!listedOnce) requestAnimationFrame(() => setTimeout(() => performance.mark("library:first-cards"), 0));
        listedOnce = true;
      } catch (error) {
        toast(error.message, { warning: true });
      }
    } while (again);
  })();
  try {
    await loading;
  } finally {
    loading = null;
  }
}

export function collections() {
  return started ? listing.collections.map((c) => ({ id: c.id, name: c.name })) : [];
}

// The collection the list is limited to, for the import sheet; null when none.
export function currentScope() {
  return started ? view.scope : null;
}

function poll() {
  setInterval(async () => {
    if (loading || document.hidden) return;
    try {
      const stamp = await source.stamp();
      if (stamp !== listing.stamp && !loading) reload();
    } catch {
      // The next poll tries again.
    }
  }, POLL_MS);
}

// ---- Hover preview -------------------------------------------------------------------------

const hover = { card: null, timer: 0 };

function endHover() {
  clearTimeout(hover.timer);
  const layer = hover.card?.querySelector(".hover-preview");
  if (layer) {
    layer.classList.remove("is-on");
    for (const v of layer.querySelectorAll("video")) {
      v.removeAttribute("src");
      v.load();
    }
    layer.replaceChildren();
  }
  hover.card = null;
}

function beginHover(card) {
  hover.card = card;
  hover.timer = setTimeout(() => {
    const url = source.clipUrl?.(card.dataset.id);
    if (!url || !card.isConnected) return;
    const video = document.createElement("video");
    video.muted = true;
    video.loop = true;
    video.playsInline = true;
    video.preload = "auto";
    video.src = url;
    const layer = card.querySelector(".hover-preview");
    layer.append(video);
    layer.classList.add("is-on");
    video.play().catch(() => {});
  }, HOVER_DELAY);
}

// ---- Actions -------------------------------------------------------------------------------

function toggleSelect(id) {
  if (selection.has(id)) selection.delete(id);
  else selection.add(id);
  drawSelection();
}

function renameCard(card, clip) {
  act.editInPlace(card.querySelector(".clip-title"), clip.title, async (title) => {
    await act.renameClip(source, clip.id, title);
    reload();
  });
}

async function removeIds(ids) {
  const result = await act.removeClips(source, ids);
  for (const id of result?.deleted ?? []) selection.delete(id);
  reload();
}

async function addToCollection(id, ids) {
  await act.collectionClips(source, id, ids, true);
  reload();
}

async function newCollection(ids) {
  const made = await act.createCollection(source, t("library.collection.untitled"), ids);
  await reload();
  const name = made && $("collections").querySelector(`[data-col="${CSS.escape(made.id)}"] .col-name`);
  if (name) {
    act.editInPlace(name, made.name, async (text) => {
      await act.renameCollection(source, made.id, text);
      reload();
    });
  }
}

function collectionItems(ids) {
  const items = [];
  const scope = scopeCollection();
  if (scope && ids.every((id) => scope.clips.includes(id))) {
    items.push({ act: "uncol", icon: "x", label: t("library.menu.removeFrom", { name: scope.name }) });
  }
  for (const c of listing.collections.slice(0, 8)) {
    if (ids.every((id) => c.clips.includes(id))) continue;
    items.push({ act: `col:${c.id}`, icon: "layers", label: t("library.menu.addTo", { name: c.name }) });
  }
  if (items.length === 0) items.push({ act: "none", icon: "layers", label: t("library.addToCollection"), disabled: true });
  return items;
}

function clipMenu(anchor, card, clip) {
  const items = [
    { act: "edit", icon: "play", label: t("library.menu.edit"), hint: "Enter" },
    { act: "rename", icon: "pencil", label: t("library.rename"), hint: "F2", disabled: !source.rename },
    { act: "open", icon: "external", label: t("library.menu.open"), disabled: !source.open },
    { act: "reveal", icon: "folder", label: t("library.menu.reveal"), disabled: !source.reveal },
    { act: "copy", icon: "copy", label: t("common.copy"), hint: "Ctrl C", disabled: !source.copy },
    "sep",
    { act: "fav", icon: "star", label: t(clip.favorite ? "library.menu.unfavorite" : "library.menu.favorite"), hint: "F" },
    ...collectionItems([clip.id]),
    "sep",
    { act: "delete", icon: "trash", label: t("common.delete"), hint: "Del", danger: true },
  ];
  openMenu(anchor, items, async (pick) => {
    if (pick === "edit") openClip(clip);
    else if (pick === "rename") renameCard(card, clip);
    else if (pick === "open") act.openClip(source, clip.id);
    else if (pick === "reveal") act.revealClip(source, clip.id);
    else if (pick === "copy") act.copyClips(source, [clip.id]);
    else if (pick === "fav") act.setFavorite(source, [clip.id], !clip.favorite).then(reload);
    else if (pick === "uncol") act.collectionClips(source, view.scope, [clip.id], false).then(reload);
    else if (pick.startsWith("col:")) addToCollection(pick.slice(4), [clip.id]);
    else if (pick === "delete") removeIds([clip.id]);
  });
}

function collectionMenu(anchor, collection) {
  openMenu(
    anchor,
    [
      { act: "rename", icon: "pencil", label: t("library.rename"), hint: "F2" },
      "sep",
      { act: "delete", icon: "trash", label: t("library.collection.delete"), danger: true },
    ],
    async (pick) => {
      if (pick === "rename") {
        const name = $("collections").querySelector(`[data-col="${CSS.escape(collection.id)}"] .col-name`);
        act.editInPlace(name, collection.name, async (text) => {
          await act.renameCollection(source, collection.id, text);
          reload();
        });
      } else if (pick === "delete") {
        await act.deleteCollection(source, collection.id);
        reload();
      }
    },
  );
}

function openClip(clip) {
  if (clip) openViewer(clip, source, { reload, rename: (id, title) => act.renameClip(source, id, title) });
}

// ---- Wiring --------------------------------------------------------------------------------

function setView(change) {
  Object.assign(view, change);
  draw();
}

function wire() {
  $("q").addEventListener("input", (e) => setView({ q: e.target.value }));
  $("show-all").addEventListener("click", () => setView({ fav: false }));
  $("show-fav").addEventListener("click", () => setView({ fav: true }));
  for (const id of ["group", "sort"]) $(id).addEventListener("change", (e) => setView({ [id]: e.target.value }));
  $("view").addEventListener("click", (e) => {
    const b = e.target.closest("[data-view]");
    if (!b) return;
    for (const x of $("view").querySelectorAll("[data-view]")) x.classList.toggle("is-active", x === b);
    setView({ mode: b.dataset.view });
  });
  $("games").addEventListener("click", (e) => {
    const chip = e.target.closest("[data-game]");
    if (chip) setView({ game: view.game === chip.dataset.game ? null : chip.dataset.game });
  });
  $("collections").addEventListener("click", (e) => {
    const card = e.target.closest("[data-col]");
    if (!card || e.target.closest("input")) return;
    const collection = listing.collections.find((c) => c.id === card.dataset.col);
    if (e.target.closest("[data-col-menu]")) return collectionMenu(e.target.closest("[data-col-menu]"), collection);
    setView({ scope: view.scope === card.dataset.col ? null : card.dataset.col });
  });
  $("scope-clear").addEventListener("click", () => setView({ scope: null }));
  $("new-collection").addEventListener("click", () => newCollection(selectedIds()));
  $("open-folder").addEventListener("click", () => source.openFolder?.().catch((error) => toast(error.message, { warning: true })));

  const grid = $("grid");
  grid.addEventListener("click", (e) => {
    const card = e.target.closest(".clip-card");
    if (!card || e.target.closest("input")) return;
    const clip = byId.get(card.dataset.id);
    const button = e.target.closest("[data-act]");
    const what = button?.dataset.act;
    if (what === "fav") act.setFavorite(source, [clip.id], !clip.favorite).then(reload);
    else if (what === "select") toggleSelect(clip.id);
    else if (what === "menu") clipMenu(button, card, clip);
    else if (selection.size > 0 || e.ctrlKey || e.metaKey) toggleSelect(clip.id);
    else openClip(clip);
  });
  grid.addEventListener("keydown", (e) => {
    const card = e.target.closest(".clip-card");
    if (!card || e.target !== card) return;
    const clip = byId.get(card.dataset.id);
    if (e.key === "Enter") openClip(clip);
    else if (e.key === "F2") renameCard(card, clip);
    else if (e.key === " ") {
      e.preventDefault();
      toggleSelect(clip.id);
    } else if (e.key === "Delete") removeIds(selection.has(clip.id) ? selectedIds() : [clip.id]);
    else if (e.key.toLowerCase() === "f" && !e.ctrlKey) act.setFavorite(source, [clip.id], !clip.favorite).then(reload);
  });
  grid.addEventListener("mouseover", (e) => {
    const card = e.target.closest(".clip-card");
    if (card === hover.card) return;
    endHover();
    if (card && !card.classList.contains("is-broken")) beginHover(card);
  });
  grid.addEventListener("mouseleave", endHover);
  // A thumbnail that does not load leaves the card its gradient, not a broken picture.
  grid.addEventListener(
    "error",
    (e) => {
      if (e.target.classList?.contains("thumb-img")) e.target.hidden = true;
    },
    true,
  );
  watchGroups(grid, nextTask);

  wireClipDrag(grid, [$("collections"), $("new-collection")], {
    idsFor: (card) => (selection.has(card.dataset.id) ? selectedIds() : [card.dataset.id]),
    thumbFor: (id) => (byId.get(id)?.thumb ? source.thumbUrl?.(byId.get(id).thumb) : null),
    onCollection: (id, ids) => addToCollection(id, ids),
    onNew: (ids) => newCollection(ids),
  });

  $("sel-fav").addEventListener("click", () => {
    const ids = selectedIds();
    act.setFavorite(source, ids, !ids.every((id) => byId.get(id)?.favorite)).then(reload);
  });
  $("sel-col").addEventListener("click", (e) => {
    const ids = selectedIds();
    const items = [...collectionItems(ids).filter((i) => i.act.startsWith("col:")), { act: "new", icon: "layers", label: t("library.collection.new") }];
    openMenu(e.currentTarget, items, (pick) => (pick === "new" ? newCollection(ids) : addToCollection(pick.slice(4), ids)));
  });
  $("sel-uncol").addEventListener("click", () => act.collectionClips(source, view.scope, selectedIds(), false).then(reload));
  $("sel-copy").addEventListener("click", () => act.copyClips(source, selectedIds()));
  $("sel-del").addEventListener("click", () => removeIds(selectedIds()));
  $("selclear").addEventListener("click", () => {
    selection.clear();
    drawSelection();
  });

  document.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
      e.preventDefault();
      $("q").focus();
      $("q").select();
    } else if (e.key === "Escape" && selection.size > 0 && !viewerIsOpen() && !document.body.classList.contains("sheet-open")) {
      selection.clear();
      drawSelection();
    }
  });
  // The next page when the sentinel comes into view; its cards carry the selection already.
  sentinel = new IntersectionObserver((entries) => {
    if (entries.some((x) => x.isIntersecting) && rendered < shown.length && !filling) fillTo(rendered + PAGE, rearm);
  });
}

export async function start({ source: given } = {}) {
  if (started || document.body.dataset.page !== "library") return;
  started = true;
  source = given ?? mockSource();
  if (!given) now = () => MOCK_NOW;
  useThumbSource(source, (id, key) => {
    const clip = byId.get(id);
    if (clip) clip.thumb = key;
    const card = $("grid").querySelector(`.clip-card[data-id="${CSS.escape(id)}"] .thumb`);
    if (card && !card.querySelector(".thumb-img")) {
      const img = document.createElement("img");
      img.className = "thumb-img";
      img.alt = "";
      img.draggable = false;
      img.src = source.thumbUrl(key);
      card.prepend(img);
    }
  });
  $("open-folder").hidden = !source.openFolder;
  $("new-collection").hidden = !source.createCollection;
  applyI18n($("library"));
  enhanceSelects($("library"));
  hydrateIcons($("library"));
  wire();
  await reload();
  if (given) poll();
}
