// Actions on clips and collections through the data source. Every refusal is shown as a
// warning with the source's own text; the listing is reloaded after every change.
import { t, tn, toast } from "../shared/index.js";

function warn(error) {
  toast(error?.message ?? String(error), { warning: true });
}

async function attempt(work) {
  try {
    return { ok: true, value: await work() };
  } catch (error) {
    warn(error);
    return { ok: false };
  }
}

export async function setFavorite(source, ids, on) {
  return (await attempt(() => source.favorite(ids, on))).ok;
}

// Each clip that could not be moved to the bin is named with its reason.
export async function removeClips(source, ids) {
  const done = await attempt(() => source.remove(ids));
  if (!done.ok) return null;
  const result = done.value ?? { deleted: [], failed: [] };
  for (const [id, reason] of result.failed ?? []) toast(t("library.deleteFailed", { name: id, reason }), { warning: true });
  if (result.deleted?.length) toast(tn("library.deleted", result.deleted.length));
  return result;
}

export async function copyClips(source, ids) {
  const done = await attempt(() => source.copy(ids));
  if (done.ok) toast(tn("library.copied", ids.length));
  return done.ok;
}

export async function openClip(source, id) {
  return (await attempt(() => source.open(id))).ok;
}

export async function revealClip(source, id) {
  return (await attempt(() => source.reveal(id))).ok;
}

// The renamed clip, or null after a refusal (shown).
export async function renameClip(source, id, title) {
  const done = await attempt(() => source.rename(id, title));
  return done.ok ? done.value : null;
}

export async function createCollection(source, name, ids) {
  const done = await attempt(() => source.createCollection(name, ids));
  return done.ok ? done.value : null;
}

export async function renameCollection(source, id, name) {
  return (await attempt(() => source.renameCollection(id, name))).ok;
}

export async function deleteCollection(source, id) {
  return (await attempt(() => source.deleteCollection(id))).ok;
}

export async function collectionClips(source, id, ids, add) {
  return (await attempt(() => source.collectionClips(id, ids, add))).ok;
}

// Edits the text of `el` in place: Enter or leaving the field commits a changed text, Esc
// cancels. commit(text) runs once at most.
export function editInPlace(el, text, commit) {
  if (el.querySelector("input")) return;
  const before = el.textContent;
  const input = document.createElement("input");
  input.className = "edit-in-place";
  input.value = text;
  input.setAttribute("aria-label", t("library.rename"));
  input.spellcheck = false;
  el.textContent = "";
  el.append(input);
  input.focus();
  input.select();
  let settled = false;
  const finish = (save) => {
    if (settled) return;
    settled = true;
    const next = input.value.trim();
    input.remove();
    el.textContent = save && next && next !== text ? next : before;
    if (save && next && next !== text) commit(next);
  };
  input.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter") finish(true);
    else if (event.key === "Escape") finish(false);
  });
  input.addEventListener("click", (event) => event.stopPropagation());
  input.addEventListener("blur", () => finish(true));
}
