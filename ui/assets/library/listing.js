// The listing's rules, apart from the page: which clips the view lets through, in which order,
// under which group. Nothing here touches the page; README.md writes the rules down.

// Case and accents do not matter to the search.
export function fold(text) {
  return String(text ?? "")
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .toLocaleLowerCase();
}

// Letters without case or accents, numbers by value.
export const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const byId = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
// Ties go to the newer clip, then to the id.
export const ORDERS = {
  new: (a, b) => b.modified - a.modified || byId(a, b),
  old: (a, b) => a.modified - b.modified || byId(a, b),
  long: (a, b) => b.duration_ms - a.duration_ms || b.modified - a.modified || byId(a, b),
  big: (a, b) => b.bytes - a.bytes || b.modified - a.modified || byId(a, b),
  az: (a, b) => collator.compare(a.title, b.title) || b.modified - a.modified || byId(a, b),
};

// The collection the view is limited to, or null.
export function scopeCollection(listing, view) {
  return listing.collections.find((c) => c.id === view.scope) ?? null;
}

// The clips the view's search, favourites, game and collection let through, in its order.
export function filtered(listing, view) {
  const words = fold(view.q).split(/\s+/).filter(Boolean);
  const scope = scopeCollection(listing, view);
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

// The local day of a time in seconds, as "yyyy-mm-dd". The last day's bounds are kept: a
// listing comes mostly in time order, so most clips fall in the day of the one before.
let lastDay = { from: 0, to: 0, key: "" };
export function dayKey(seconds) {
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

// The key of the group a clip stands in under `group` ("date", "game" or "none").
export function groupKey(clip, group) {
  if (group === "date") return dayKey(clip.modified);
  if (group === "game") return clip.game ?? "";
  return "all";
}

// The kind of a group's head: none, a game (null for no game), or a day: "today", "yesterday"
// or the clip's time to be written as a date. `nowSeconds` is the present.
export function groupHead(clip, group, nowSeconds) {
  if (group === "none") return null;
  if (group === "game") return { game: clip.game ?? null };
  const key = dayKey(clip.modified);
  if (key === dayKey(nowSeconds)) return { day: "today" };
  if (key === dayKey(nowSeconds - 86400)) return { day: "yesterday" };
  return { date: clip.modified };
}

// Under these the groups already follow the order (a day's clips stand together in time order),
// so nothing is grouped in advance and a group's count is taken when its head is drawn.
export function inOrderGroups(view) {
  return view.group === "none" || (view.group === "date" && (view.sort === "new" || view.sort === "old"));
}

// The clips with the groups in the order of their first clip, each keeping its clips' order,
// and each group's count where it was taken ahead (an empty map under inOrderGroups).
export function grouped(clips, view) {
  if (inOrderGroups(view)) return { clips, totals: new Map() };
  const groups = new Map();
  for (const c of clips) {
    const key = groupKey(c, view.group);
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(c);
  }
  return {
    clips: [...groups.values()].flat(),
    totals: new Map([...groups].map(([key, list]) => [key, list.length])),
  };
}

// The clips of the group whose first clip stands at `from` in `clips`.
export function countFrom(clips, from, group) {
  const key = groupKey(clips[from], group);
  let end = from;
  while (end < clips.length && groupKey(clips[end], group) === key) end++;
  return end - from;
}
