// The import sheet: a drop zone and a list of files, each with a progress bar. Inside the
// window the native file dialog picks the files, files dropped on the window arrive here too,
// and the shell copies them into the clips folder (into the collection the list is limited to,
// or the one chosen here); what was skipped is shown with its reason.
import { defineSheet, openSheet, sheetHead, t, tn, esc, icon, toast } from "../shared/index.js";
import { collections, currentScope } from "./library-page.js";

let backend = null;
let files = []; // { path, state: "waiting" | "copying" | "done" | "skipped", reason }
let busy = false;
let reloadLibrary = () => {};
let sheet = null;

function html() {
  return `${sheetHead(t("import.title"), t("import.note"))}
<div class="sheet-body import-body">
  <button type="button" class="drop-zone" id="import-pick">${icon("import")}<strong data-i18n="import.drop"></strong><span class="row-note" data-i18n="import.pick"></span></button>
  <ul class="import-list" id="import-list"></ul>
  <p class="row-note import-summary" id="import-summary" hidden></p>
  <div class="import-actions">
    <label class="row-note import-col"><span data-i18n="import.collection"></span> <select id="import-col"></select></label>
    <button type="button" class="btn btn-primary" id="import-go" disabled>${icon("import")}<span data-i18n="nav.import"></span></button>
  </div>
</div>`;
}

function baseName(path) {
  return String(path).split(/[\\/]/).pop();
}

function knownCollections() {
  const given = backend?.collections?.();
  return Array.isArray(given) && given.length ? given : collections();
}

function drawCollections(el, chosen) {
  const select = el.querySelector("#import-col");
  const list = knownCollections();
  select.innerHTML = `<option value="">${esc(t("import.noCollection"))}</option>${list
    .map((c) => `<option value="${esc(c.id)}">${esc(c.name)}</option>`)
    .join("")}`;
  select.value = list.some((c) => c.id === chosen) ? chosen : "";
}

function draw(el) {
  el.querySelector("#import-list").innerHTML = files
    .map(
      (f) =>
        `<li class="import-file" data-state="${esc(f.state)}"><span class="import-name">${esc(baseName(f.path))}</span><span class="row-note import-path">${esc(
          f.reason ? `${f.path} — ${f.reason}` : f.path,
        )}</span><span class="import-progress"><span class="import-bar"></span></span></li>`,
    )
    .join("");
  el.querySelector("#import-go").disabled = busy || !files.some((f) => f.state === "waiting");
}

function add(paths) {
  if (files.length && files.every((f) => f.state === "done" || f.state === "skipped")) files = [];
  for (const p of paths) if (!files.some((f) => f.path === p)) files.push({ path: String(p), state: "waiting" });
  sheet?.querySelector("#import-summary")?.setAttribute("hidden", "");
}

async function pick(el) {
  if (!backend) return toast(t("import.mock"));
  try {
    add(await backend.pickFiles());
    draw(el);
  } catch (error) {
    toast(error.message, { warning: true });
  }
}

async function go(el) {
  const waiting = files.filter((f) => f.state === "waiting");
  if (!backend || busy || waiting.length === 0) return;
  busy = true;
  for (const f of waiting) f.state = "copying";
  draw(el);
  const collection = el.querySelector("#import-col").value || null;
  try {
    const report = await backend.importPaths(
      waiting.map((f) => f.path),
      collection,
    );
    const skipped = new Map((report?.skipped ?? []).map(([path, reason]) => [String(path), String(reason)]));
    for (const f of waiting) {
      f.state = skipped.has(f.path) ? "skipped" : "done";
      f.reason = skipped.get(f.path);
    }
    const summary = el.querySelector("#import-summary");
    summary.textContent = t("import.result", { imported: tn("import.imported", report?.imported?.length ?? 0), skipped: tn("import.skipped", skipped.size) });
    summary.hidden = false;
    reloadLibrary();
  } catch (error) {
    for (const f of waiting) f.state = "waiting";
    toast(error.message, { warning: true });
  } finally {
    busy = false;
    draw(el);
  }
}

export function registerImport(hooks = {}) {
  reloadLibrary = hooks.reloadLibrary ?? reloadLibrary;
  defineSheet("import", {
    label: t("import.title"),
    html,
    wire(el) {
      sheet = el;
      el.addEventListener("click", (e) => {
        if (e.target.closest("#import-pick")) pick(el);
        else if (e.target.closest("#import-go")) go(el);
      });
      // In a browser a drop gives no paths; inside the window the host hands them over.
      const zone = el.querySelector("#import-pick");
      zone.addEventListener("dragover", (e) => {
        e.preventDefault();
        zone.classList.add("is-drop");
      });
      zone.addEventListener("dragleave", () => zone.classList.remove("is-drop"));
      zone.addEventListener("drop", (e) => {
        e.preventDefault();
        zone.classList.remove("is-drop");
        if (!backend) toast(t("import.mock"));
      });
    },
    onOpen(el, arg) {
      if (arg && Array.isArray(arg.paths)) add(arg.paths);
      drawCollections(el, currentScope());
      draw(el);
    },
  });
}

export function useImportBackend(given) {
  backend = given ?? null;
  backend?.onDrop((paths) => {
    if (sheet && !sheet.hidden) {
      add(paths);
      draw(sheet);
    } else openSheet("import", { paths });
  });
}
