// The import sheet: a drop zone and a list of files, each with a progress bar. Inside the
// window the native file dialog picks the files and the shell copies them; files dropped on
// the window arrive here too.
import { defineSheet, openSheet, sheetHead, t, esc, icon, toast } from "../shared/index.js";

let backend = null;
let files = [];
let reloadLibrary = () => {};

function html() {
  return `${sheetHead(t("import.title"), t("import.note"))}
<div class="sheet-body import-body">
  <button type="button" class="drop-zone" id="import-pick">${icon("import")}<strong data-i18n="import.drop"></strong><span class="row-note" data-i18n="import.pick"></span></button>
  <ul class="import-list" id="import-list"></ul>
  <div class="import-actions"><button type="button" class="btn btn-primary" id="import-go" disabled>${icon("import")}<span data-i18n="nav.import"></span></button></div>
</div>`;
}

function name(path) {
  return String(path).split(/[\\/]/).pop();
}

function draw(el) {
  el.querySelector("#import-list").innerHTML = files
    .map(
      (f) =>
        `<li class="import-file" data-state="${esc(f.state)}"><span class="import-name">${esc(name(f.path))}</span><span class="row-note import-path">${esc(f.path)}</span><span class="import-progress"><span class="import-bar"></span></span></li>`,
    )
    .join("");
  el.querySelector("#import-go").disabled = files.length === 0;
}

function add(paths) {
  for (const p of paths) if (!files.some((f) => f.path === p)) files.push({ path: p, state: "waiting" });
}

export function registerImport(hooks = {}) {
  reloadLibrary = hooks.reloadLibrary ?? reloadLibrary;
  defineSheet("import", {
    label: t("import.title"),
    html,
    wire(el) {
      el.addEventListener("click", async (e) => {
        if (e.target.closest("#import-pick")) {
          if (!backend) return toast(t("import.mock"));
          try {
            add(await backend.pickFiles());
            draw(el);
          } catch (error) {
            toast(error.message, { warning: true });
          }
        } else if (e.target.closest("#import-go") && backend) {
          const paths = files.map((f) => f.path);
          try {
            await backend.importPaths(paths, null);
            files = [];
            draw(el);
            reloadLibrary();
          } catch (error) {
            toast(error.message, { warning: true });
          }
        }
      });
    },
    onOpen(el, arg) {
      if (arg && Array.isArray(arg.paths)) add(arg.paths);
      draw(el);
    },
  });
}

export function useImportBackend(given) {
  backend = given ?? null;
  backend?.onDrop((paths) => openSheet("import", { paths }));
}
