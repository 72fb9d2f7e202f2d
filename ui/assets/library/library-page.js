// The library page: loading the listing (the bridge's source or the mock-up's), the filters
// of the toolbar and the clip groups.
import { t, esc, hydrateIcons, applyI18n, enhanceSelects, toast } from "../shared/index.js";
import { mockSource } from "./mock-source.js";
import { groupHtml, collectionCard } from "./render.js";
import { count } from "./format.js";
import { PAGE, POLL_MS } from "./state.js";
import { thumbQueue } from "./thumbnails.js";
import { openMenu } from "./menus.js";
import { toggleFavorite } from "./actions.js";
import { openViewer } from "./viewer.js";

let source = null;
let listing = { clips: [], collections: [] };
let shown = PAGE;
const view = { q: "", fav: false, group: "date", sort: "new", mode: "grid", game: null, scope: null };
let started = false;

const $ = (id) => document.getElementById(id);

function sorted(clips) {
  const by = {
    new: (a, b) => b.modified - a.modified,
    old: (a, b) => a.modified - b.modified,
    long: (a, b) => b.duration_ms - a.duration_ms,
    big: (a, b) => b.bytes - a.bytes,
    az: (a, b) => String(a.title).localeCompare(String(b.title)),
  }[view.sort];
  return [...clips].sort(by);
}

function filtered() {
  const q = view.q.trim().toLowerCase();
  return listing.clips.filter(
    (c) =>
      (!view.fav || c.favorite) &&
      (!view.game || c.game === view.game) &&
      (!view.scope || c.collections?.includes(view.scope)) &&
      (!q || `${c.title} ${c.game ?? ""}`.toLowerCase().includes(q)),
  );
}

function groups(clips) {
  if (view.group === "none") return [[t("library.group.none"), clips]];
  const key = view.group === "game" ? (c) => c.game || t("library.noGame") : (c) => new Date(c.modified * 1000).toDateString();
  const map = new Map();
  for (const c of clips) {
    const k = key(c);
    if (!map.has(k)) map.set(k, []);
    map.get(k).push(c);
  }
  return [...map];
}

function draw() {
  const clips = sorted(filtered());
  const visible = clips.slice(0, shown);
  $("grid").innerHTML = groups(visible)
    .map(([title, list]) => groupHtml(title, list, source))
    .join("");
  $("grid").classList.toggle("is-list", view.mode === "list");
  $("count").textContent = count(clips.length);
  $("summary").textContent = t("library.summary", { n: listing.clips.length, dir: listing.dir ?? "" });
  $("show-fav-count").textContent = String(listing.clips.filter((c) => c.favorite).length);
  $("empty").hidden = clips.length > 0;
  $("col-count").textContent = String(listing.collections.length);
  $("collections").innerHTML = listing.collections.map(collectionCard).join("");
  const games = [...new Set(listing.clips.map((c) => c.game).filter(Boolean))];
  $("games").innerHTML = games
    .map((g) => `<button type="button" class="chip${view.game === g ? " is-on" : ""}" data-game="${esc(g)}">${esc(g)}</button>`)
    .join("");
  const scope = listing.collections.find((c) => c.id === view.scope);
  $("scope").hidden = !scope;
  $("scope-name").textContent = scope?.name ?? "";
  for (const c of listing.clips) if (!c.thumb_key && source !== null && !thumbQueue.includes(c.id)) thumbQueue.push(c.id);
  hydrateIcons($("grid"));
}

export async function reload() {
  if (!started) return;
  try {
    listing = await source.list();
    draw();
  } catch (error) {
    toast(error.message, { warning: true });
  }
}

export function collections() {
  return started ? listing.collections.map((c) => ({ id: c.id, name: c.name })) : [];
}

function wire() {
  $("q").addEventListener("input", (e) => {
    view.q = e.target.value;
    draw();
  });
  $("show-all").addEventListener("click", () => {
    view.fav = false;
    $("show-all").setAttribute("aria-pressed", "true");
    $("show-fav").setAttribute("aria-pressed", "false");
    draw();
  });
  $("show-fav").addEventListener("click", () => {
    view.fav = true;
    $("show-all").setAttribute("aria-pressed", "false");
    $("show-fav").setAttribute("aria-pressed", "true");
    draw();
  });
  for (const id of ["group", "sort"]) {
    $(id).addEventListener("change", (e) => {
      view[id] = e.target.value;
      draw();
    });
  }
  $("view").addEventListener("click", (e) => {
    const b = e.target.closest("[data-view]");
    if (!b) return;
    view.mode = b.dataset.view;
    for (const x of $("view").querySelectorAll("[data-view]")) x.classList.toggle("is-active", x === b);
    draw();
  });
  $("games").addEventListener("click", (e) => {
    const chip = e.target.closest("[data-game]");
    if (!chip) return;
    view.game = view.game === chip.dataset.game ? null : chip.dataset.game;
    draw();
  });
  $("collections").addEventListener("click", (e) => {
    const card = e.target.closest("[data-col]");
    if (!card) return;
    view.scope = card.dataset.col;
    draw();
  });
  $("scope-clear").addEventListener("click", () => {
    view.scope = null;
    draw();
  });
  $("grid").addEventListener("click", (e) => {
    const card = e.target.closest(".clip-card");
    if (!card) return;
    const clip = listing.clips.find((c) => c.id === card.dataset.id);
    const act = e.target.closest("[data-act]")?.dataset.act;
    if (act === "fav") toggleFavorite(source, clip).then(reload);
    else if (act === "menu") openMenu(e.target.closest("[data-act]"), clip, source, reload);
    else if (act === "select") card.classList.toggle("is-selected");
    else openViewer(clip, source);
  });
  document.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
      e.preventDefault();
      $("q").focus();
    }
  });
  new IntersectionObserver((entries) => {
    if (entries.some((x) => x.isIntersecting) && shown < listing.clips.length) {
      shown += PAGE;
      draw();
    }
  }).observe($("more-sentinel"));
}

function poll() {
  let stamp = listing.stamp;
  setInterval(async () => {
    try {
      const next = await source.stamp();
      if (next !== stamp) {
        stamp = next;
        reload();
      }
    } catch {
      // The next poll tries again.
    }
  }, POLL_MS);
}

export async function start({ source: given } = {}) {
  if (started || document.body.dataset.page !== "library") return;
  started = true;
  source = given ?? mockSource();
  applyI18n($("library"));
  enhanceSelects($("library"));
  hydrateIcons($("library"));
  wire();
  await reload();
  if (given) poll();
}
