// The library page: its state (the listing, the view's filters, the selection), loading and
// polling the listing, drawing it a page at a time, and the page's events. The rules of the
// search, orders and groups are in listing.js and written down in README.md.
import { t, tn, esc, hydrateIcons, applyI18n, enhanceSelects, toast, fmtNum, MOCK_NOW, currentLanguage } from "../shared/index.js";
import { clipCard, groupOpen, GROUP_CLOSE, collectionCard } from "./render.js";
import { count, scanNote } from "./format.js";
import { PAGE, POLL_MS, HOVER_DELAY } from "./state.js";
import { wantThumb, useThumbSource, forgetCards, watchGroups, askPicturesIfDrawn } from "./thumbnails.js";
import { openMenu } from "./menus.js";
import * as act from "./actions.js";
import { wireClipDrag } from "./drag.js";
import { openViewer, viewerIsOpen } from "./viewer.js";
import * as listingRules from "./listing.js";

const MOCKUP_SOURCE = "../../mockup/library-source.js";
const EMPTY = { dir: "", clips: [], collections: [], stamp: "", scan: null };

// Everything the page holds between events.
const page = {
  source: null,
  started: false,
  listing: EMPTY,
  byId: new Map(),
  view: { q: "", fav: false, group: "date", sort: "new", mode: "grid", game: null, scope: null },
  selection: new Set(),
  shown: [], // the clips the filters let through, in order
  totals: new Map(), // group key → clips in it (counted ahead, or when its head is drawn)
  rendered: 0,
  sentinel: null,
  now: () => Date.now(),
  drawing: 0, // counts the redraws: a task of an earlier one is dropped
  filling: false, // cards are still being added
  formerSizes: new Map(), // group key → its height before a redraw, standing in until drawn
  loading: null, // the listing asked for, while it is
  again: false, // a reload asked for meanwhile
  listedOnce: false,
  hover: { card: null, timer: 0 }, // the card whose preview plays or is about to
};

const $ = (id) => document.getElementById(id);

// ---- The listing's rules (listing.js) under this page's view ---------------------------------

const groupKey = (clip) => listingRules.groupKey(clip, page.view.group);
const scopeCollection = () => listingRules.scopeCollection(page.listing, page.view);

function groupTitle(clip) {
  const head = listingRules.groupHead(clip, page.view.group, page.now() / 1000);
  if (head === null) return null;
  if ("game" in head) return head.game ?? t("library.noGame");
  if (head.day === "today") return t("library.today");
  if (head.day === "yesterday") return t("library.yesterday");
  return dayTitle(currentLanguage() === "es" ? "es-ES" : "en-GB").format(new Date(head.date * 1000));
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

// A task for each slice: a message, which no timer clamp delays.
const laterTasks = [];
const laterChannel = new MessageChannel();
laterChannel.port1.onmessage = () => laterTasks.shift()?.();
function nextTask(fn) {
  laterTasks.push(fn);
  laterChannel.port2.postMessage(null);
}

// The clips of the group whose first clip stands at `from` in `shown`.
function groupTotal(key, from) {
  if (!page.totals.has(key)) page.totals.set(key, listingRules.countFrom(page.shown, from, page.view.group));
  return page.totals.get(key);
}

// Adds the cards from `rendered` up to `limit` in this task, continuing the last group when the
// next clip belongs to it.
function renderUpTo(limit) {
  const grid = $("grid");
  const end = Math.min(limit, page.shown.length);
  if (end <= page.rendered) return;
  const slice = page.shown.slice(page.rendered, end);
  const continued = document.createElement("template");
  let i = 0;
  const last = grid.lastElementChild;
  if (last && last.dataset.group === groupKey(slice[0])) {
    let more = "";
    for (; i < slice.length && groupKey(slice[i]) === last.dataset.group; i++) {
      more += clipCard(slice[i], page.source, page.selection.has(slice[i].id));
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
      html += groupOpen(key, title, title === null ? 0 : groupTotal(key, page.rendered + n));
      open = key;
    }
    html += clipCard(clip, page.source, page.selection.has(clip.id));
  }
  if (open !== null) html += GROUP_CLOSE;
  const rest = document.createElement("template");
  rest.innerHTML = html;
  for (const group of rest.content.children) {
    const size = page.formerSizes.get(group.dataset.group);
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
  page.rendered = end;
}

// Adds the cards up to `limit` over as many tasks as it takes; `done` runs after the last.
function fillTo(limit, done = () => {}) {
  const run = page.drawing;
  const end = () => Math.min(limit, page.shown.length);
  page.filling = true;
  const step = () => {
    if (run !== page.drawing) return;
    const began = performance.now();
    do {
      renderUpTo(Math.min(end(), page.rendered + STEP));
    } while (page.rendered < end() && performance.now() - began < SLICE_MS);
    if (page.rendered < end()) {
      nextTask(step);
    } else {
      page.filling = false;
      done();
    }
  };
  nextTask(step);
}

// Looks at the sentinel afresh, so a sentinel still in view after a page asks for the next.
function rearm() {
  page.sentinel.unobserve($("more-sentinel"));
  page.sentinel.observe($("more-sentinel"));
}

// Draws the list afresh: the first page at once, and up to `limit` cards (the cards shown before
// a reload) in the tasks after. Meanwhile the grid keeps its height and each group out of view
// its former one, so the view does not jump.
function drawClips(limit) {
  page.drawing += 1;
  page.filling = false;
  const { clips, totals } = listingRules.grouped(listingRules.filtered(page.listing, page.view), page.view);
  page.shown = clips;
  page.totals = totals;
  endHover();
  forgetCards();
  const grid = $("grid");
  const keep = limit > PAGE && page.rendered > PAGE ? grid.getBoundingClientRect().height : 0;
  page.formerSizes = keep ? new Map([...grid.children].map((g) => [g.dataset.group, g.getBoundingClientRect().height])) : new Map();
  grid.innerHTML = "";
  grid.removeAttribute("aria-busy");
  grid.classList.toggle("is-list", page.view.mode === "list");
  page.rendered = 0;
  renderUpTo(PAGE);
  if (limit > PAGE && page.rendered < page.shown.length) {
    grid.style.minHeight = keep ? `${keep}px` : "";
    fillTo(limit, () => {
      grid.style.minHeight = "";
      rearm();
    });
  } else {
    grid.style.minHeight = "";
    rearm();
  }
  const run = page.drawing;
  // Every clip still without a thumbnail is queued once the first cards are in; those whose
  // cards are in view go first.
  nextTask(() => {
    if (run !== page.drawing) return;
    for (const clip of page.shown) if (!clip.thumb && clip.readable !== false) wantThumb(clip.id, clip.thumb_key, null);
    for (const clip of page.listing.clips) if (!clip.thumb && clip.readable !== false) wantThumb(clip.id, clip.thumb_key, null);
  });
  $("count").textContent = count(page.shown.length);
  const empty = $("empty");
  empty.hidden = page.shown.length > 0;
  empty.textContent = t(page.listing.clips.length === 0 ? "library.empty" : "library.noMatch");
}

function drawChrome() {
  $("summary").textContent = tn("library.summary", page.listing.clips.length, { dir: page.listing.dir ?? "" });
  const note = scanNote(page.listing.scan);
  $("scan-note").textContent = note;
  $("scan-note").hidden = note === "";
  let favorites = 0;
  const games = new Set();
  for (const c of page.listing.clips) {
    if (c.favorite) favorites += 1;
    if (c.game) games.add(c.game);
  }
  $("show-fav-count").textContent = fmtNum(favorites);
  $("show-all").setAttribute("aria-pressed", String(!page.view.fav));
  $("show-fav").setAttribute("aria-pressed", String(page.view.fav));
  $("col-count").textContent = fmtNum(page.listing.collections.length);
  $("collections").innerHTML = page.listing.collections
    .map((c) => collectionCard(c, page.byId, page.source, c.id === page.view.scope))
    .join("");
  $("games").innerHTML = [...games]
    .sort(listingRules.collator.compare)
    .map((g) => `<button type="button" class="chip${page.view.game === g ? " is-on" : ""}" data-game="${esc(g)}" aria-pressed="${page.view.game === g}">${esc(g)}</button>`)
    .join("");
  const scope = scopeCollection();
  $("scope").hidden = !scope;
  $("scope-name").textContent = scope?.name ?? "";
  drawSelection();
}

function drawSelection() {
  for (const id of [...page.selection]) if (!page.byId.has(id)) page.selection.delete(id);
  const bar = $("selbar");
  bar.hidden = page.selection.size === 0;
  document.body.classList.toggle("has-selbar", !bar.hidden);
  $("selcount").textContent = tn("library.selected", page.selection.size);
  $("sel-uncol").hidden = !scopeCollection();
  const allFav = selectedIds().every((id) => page.byId.get(id)?.favorite);
  $("sel-fav").setAttribute("aria-label", t(allFav ? "library.menu.unfavorite" : "library.menu.favorite"));
  $("sel-fav").title = $("sel-fav").getAttribute("aria-label");
  for (const card of $("grid").querySelectorAll(".clip-card")) card.classList.toggle("is-selected", page.selection.has(card.dataset.id));
}

function draw(limit = PAGE) {
  drawClips(limit);
  drawChrome();
}

function selectedIds() {
  const order = page.shown.map((c) => c.id).filter((id) => page.selection.has(id));
  return [...order, ...[...page.selection].filter((id) => !order.includes(id))];
}

// ---- Loading -------------------------------------------------------------------------------

// Until the first listing comes the page shows its frame with empty cards and says it loads, so
// a slow folder or a busy core never leaves a blank window.
const LOADING_CARDS = 4;
function showLoading() {
  if (page.listedOnce) return;
  const grid = $("grid");
  grid.setAttribute("aria-busy", "true");
  grid.innerHTML = `<p class="loading-note row-note" role="status">${esc(t("library.loading"))}</p><div class="clip-grid">${'<div class="card-skeleton"><div class="thumb"></div><span></span></div>'.repeat(LOADING_CARDS)}</div>`;
}

// The first listing's timeline as performance marks, for timing the page from outside:
// asked, answered, and the frame that shows its first cards has been drawn.
function markFirstListing(name) {
  if (!page.listedOnce) performance.mark(`library:${name}`);
}

export async function reload() {
  if (!page.started) return;
  if (page.loading) {
    page.again = true;
    return page.loading;
  }
  page.loading = (async () => {
    do {
      page.again = false;
      try {
        markFirstListing("list-asked");
        const next = await page.source.list();
        markFirstListing("listed");
        page.listing = { ...EMPTY, ...next, clips: next?.clips ?? [], collections: next?.collections ?? [] };
        page.byId = new Map(page.listing.clips.map((c) => [c.id, c]));
        if (page.view.scope && !scopeCollection()) page.view.scope = null;
        draw(Math.max(PAGE, page.rendered));
        if (!page.listedOnce) requestAnimationFrame(() => setTimeout(() => performance.mark("library:first-cards"), 0));
        page.listedOnce = true;
      } catch (error) {
        toast(error.message, { warning: true });
      }
    } while (page.again);
  })();
  try {
    await page.loading;
  } finally {
    page.loading = null;
  }
}

export function collections() {
  return page.started ? page.listing.collections.map((c) => ({ id: c.id, name: c.name })) : [];
}

// The collection the list is limited to, for the import sheet; null when none.
export function currentScope() {
  return page.started ? page.view.scope : null;
}

function poll() {
  setInterval(async () => {
    if (page.loading || document.hidden) return;
    try {
      const stamp = await page.source.stamp();
      if (stamp !== page.listing.stamp && !page.loading) reload();
    } catch {
      // The next poll tries again.
    }
  }, POLL_MS);
}

// ---- Hover preview -------------------------------------------------------------------------

function endHover() {
  clearTimeout(page.hover.timer);
  const layer = page.hover.card?.querySelector(".hover-preview");
  if (layer) {
    layer.classList.remove("is-on");
    for (const v of layer.querySelectorAll("video")) {
      v.removeAttribute("src");
      v.load();
    }
    layer.replaceChildren();
  }
  page.hover.card = null;
}

function beginHover(card) {
  page.hover.card = card;
  page.hover.timer = setTimeout(() => {
    const url = page.source.clipUrl?.(card.dataset.id);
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
  if (page.selection.has(id)) page.selection.delete(id);
  else page.selection.add(id);
  drawSelection();
}

function renameCard(card, clip) {
  act.editInPlace(card.querySelector(".clip-title"), clip.title, async (title) => {
    await act.renameClip(page.source, clip.id, title);
    reload();
  });
}

async function removeIds(ids) {
  const result = await act.removeClips(page.source, ids);
  for (const id of result?.deleted ?? []) page.selection.delete(id);
  reload();
}

async function addToCollection(id, ids) {
  await act.collectionClips(page.source, id, ids, true);
  reload();
}

async function newCollection(ids) {
  const made = await act.createCollection(page.source, t("library.collection.untitled"), ids);
  await reload();
  const name = made && $("collections").querySelector(`[data-col="${CSS.escape(made.id)}"] .col-name`);
  if (name) {
    act.editInPlace(name, made.name, async (text) => {
      await act.renameCollection(page.source, made.id, text);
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
  for (const c of page.listing.collections.slice(0, 8)) {
    if (ids.every((id) => c.clips.includes(id))) continue;
    items.push({ act: `col:${c.id}`, icon: "layers", label: t("library.menu.addTo", { name: c.name }) });
  }
  if (items.length === 0) items.push({ act: "none", icon: "layers", label: t("library.addToCollection"), disabled: true });
  return items;
}

function clipMenu(anchor, card, clip) {
  const items = [
    { act: "edit", icon: "play", label: t("library.menu.edit"), hint: "Enter" },
    { act: "rename", icon: "pencil", label: t("library.rename"), hint: "F2", disabled: !page.source.rename },
    { act: "open", icon: "external", label: t("library.menu.open"), disabled: !page.source.open },
    { act: "reveal", icon: "folder", label: t("library.menu.reveal"), disabled: !page.source.reveal },
    { act: "copy", icon: "copy", label: t("common.copy"), hint: "Ctrl C", disabled: !page.source.copy },
    "sep",
    { act: "fav", icon: "star", label: t(clip.favorite ? "library.menu.unfavorite" : "library.menu.favorite"), hint: "F" },
    ...collectionItems([clip.id]),
    "sep",
    { act: "delete", icon: "trash", label: t("common.delete"), hint: "Del", danger: true },
  ];
  openMenu(anchor, items, async (pick) => {
    if (pick === "edit") openClip(clip);
    else if (pick === "rename") renameCard(card, clip);
    else if (pick === "open") act.openClip(page.source, clip.id);
    else if (pick === "reveal") act.revealClip(page.source, clip.id);
    else if (pick === "copy") act.copyClips(page.source, [clip.id]);
    else if (pick === "fav") act.setFavorite(page.source, [clip.id], !clip.favorite).then(reload);
    else if (pick === "uncol") act.collectionClips(page.source, page.view.scope, [clip.id], false).then(reload);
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
          await act.renameCollection(page.source, collection.id, text);
          reload();
        });
      } else if (pick === "delete") {
        await act.deleteCollection(page.source, collection.id);
        reload();
      }
    },
  );
}

function openClip(clip) {
  if (!clip) return;
  openViewer(clip, page.source, {
    reload,
    find: (id) => page.byId.get(id) ?? null,
    rename: (id, title) => act.renameClip(page.source, id, title),
  });
}

// ---- Wiring --------------------------------------------------------------------------------

function setView(change) {
  Object.assign(page.view, change);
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
    if (chip) setView({ game: page.view.game === chip.dataset.game ? null : chip.dataset.game });
  });
  $("collections").addEventListener("click", (e) => {
    const card = e.target.closest("[data-col]");
    if (!card || e.target.closest("input")) return;
    const collection = page.listing.collections.find((c) => c.id === card.dataset.col);
    if (e.target.closest("[data-col-menu]")) return collectionMenu(e.target.closest("[data-col-menu]"), collection);
    setView({ scope: page.view.scope === card.dataset.col ? null : card.dataset.col });
  });
  $("scope-clear").addEventListener("click", () => setView({ scope: null }));
  $("new-collection").addEventListener("click", () => newCollection(selectedIds()));
  $("open-folder").addEventListener("click", () => page.source.openFolder?.().catch((error) => toast(error.message, { warning: true })));

  const grid = $("grid");
  grid.addEventListener("click", (e) => {
    const card = e.target.closest(".clip-card");
    if (!card || e.target.closest("input")) return;
    const clip = page.byId.get(card.dataset.id);
    const button = e.target.closest("[data-act]");
    const what = button?.dataset.act;
    if (what === "fav") act.setFavorite(page.source, [clip.id], !clip.favorite).then(reload);
    else if (what === "select") toggleSelect(clip.id);
    else if (what === "menu") clipMenu(button, card, clip);
    else if (page.selection.size > 0 || e.ctrlKey || e.metaKey) toggleSelect(clip.id);
    else openClip(clip);
  });
  grid.addEventListener("keydown", (e) => {
    const card = e.target.closest(".clip-card");
    if (!card || e.target !== card) return;
    const clip = page.byId.get(card.dataset.id);
    if (e.key === "Enter") openClip(clip);
    else if (e.key === "F2") renameCard(card, clip);
    else if (e.key === " ") {
      e.preventDefault();
      toggleSelect(clip.id);
    } else if (e.key === "Delete") removeIds(page.selection.has(clip.id) ? selectedIds() : [clip.id]);
    else if (e.key.toLowerCase() === "f" && !e.ctrlKey) act.setFavorite(page.source, [clip.id], !clip.favorite).then(reload);
  });
  grid.addEventListener("mouseover", (e) => {
    const card = e.target.closest(".clip-card");
    if (card === page.hover.card) return;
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
    idsFor: (card) => (page.selection.has(card.dataset.id) ? selectedIds() : [card.dataset.id]),
    thumbFor: (id) => (page.byId.get(id)?.thumb ? page.source.thumbUrl?.(page.byId.get(id).thumb) : null),
    onCollection: (id, ids) => addToCollection(id, ids),
    onNew: (ids) => newCollection(ids),
  });

  $("sel-fav").addEventListener("click", () => {
    const ids = selectedIds();
    act.setFavorite(page.source, ids, !ids.every((id) => page.byId.get(id)?.favorite)).then(reload);
  });
  $("sel-col").addEventListener("click", (e) => {
    const ids = selectedIds();
    const items = [...collectionItems(ids).filter((i) => i.act.startsWith("col:")), { act: "new", icon: "layers", label: t("library.collection.new") }];
    openMenu(e.currentTarget, items, (pick) => (pick === "new" ? newCollection(ids) : addToCollection(pick.slice(4), ids)));
  });
  $("sel-uncol").addEventListener("click", () => act.collectionClips(page.source, page.view.scope, selectedIds(), false).then(reload));
  $("sel-copy").addEventListener("click", () => act.copyClips(page.source, selectedIds()));
  $("sel-del").addEventListener("click", () => removeIds(selectedIds()));
  $("selclear").addEventListener("click", () => {
    page.selection.clear();
    drawSelection();
  });

  document.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
      e.preventDefault();
      $("q").focus();
      $("q").select();
    } else if (e.key === "Escape" && page.selection.size > 0 && !viewerIsOpen() && !document.body.classList.contains("sheet-open")) {
      page.selection.clear();
      drawSelection();
    }
  });
  // The next page when the sentinel comes into view; its cards carry the selection already.
  page.sentinel = new IntersectionObserver((entries) => {
    if (entries.some((x) => x.isIntersecting) && page.rendered < page.shown.length && !page.filling) fillTo(page.rendered + PAGE, rearm);
  });
}

export async function start({ source: given } = {}) {
  if (page.started || document.body.dataset.page !== "library") return;
  page.started = true;
  // The browser mock-up's simulated clips come from outside the shipped pages: inside the
  // window there is always a source.
  page.source = given ?? (await import(MOCKUP_SOURCE)).mockSource();
  if (!given) page.now = () => MOCK_NOW;
  useThumbSource(page.source, (id, key) => {
    const clip = page.byId.get(id);
    if (clip) clip.thumb = key;
    const card = $("grid").querySelector(`.clip-card[data-id="${CSS.escape(id)}"] .thumb`);
    if (card && !card.querySelector(".thumb-img")) {
      const img = document.createElement("img");
      img.className = "thumb-img";
      img.alt = "";
      img.draggable = false;
      img.src = page.source.thumbUrl(key);
      card.prepend(img);
    }
  });
  $("open-folder").hidden = !page.source.openFolder;
  $("new-collection").hidden = !page.source.createCollection;
  applyI18n($("library"));
  enhanceSelects($("library"));
  hydrateIcons($("library"));
  wire();
  showLoading();
  await reload();
  if (given) poll();
}
