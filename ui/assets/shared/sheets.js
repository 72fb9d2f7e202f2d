// Floating panels over the page. One sheet is open at a time. A sheet that owns its address
// fragment ("#settings", "#settings/video") opens when the page loads with it.
import { emit } from "./bus.js";
import { esc } from "./html.js";
import { icon, hydrateIcons } from "./icons.js";
import { applyI18n } from "./i18n.js";

const sheets = new Map(); // id → { options, element }
let current = null; // { id, element }
let keyHandler = null;

export function defineSheet(id, options) {
  sheets.set(id, { options: { ownsHash: false, modal: false, ...options }, element: null });
}

export function openSheetId() {
  return current?.id ?? null;
}

export function sheetElement(id) {
  return sheets.get(id)?.element ?? null;
}

// The head of a sheet: title, note and a close button.
export function sheetHead(title, note = "") {
  return `<header class="sheet-head"><div class="sheet-titles"><h2 class="sheet-title">${esc(title)}</h2>${
    note ? `<p class="sheet-note">${esc(note)}</p>` : ""
  }</div><button type="button" class="btn btn-icon sheet-close" data-close aria-label="Close">${icon("x")}</button></header>`;
}

// While set, the handler sees every key press first; returning true keeps it from the sheet.
export function interceptKeys(handler) {
  keyHandler = handler;
}

function layer() {
  let el = document.getElementById("sheet-layer");
  if (!el) {
    el = document.createElement("div");
    el.id = "sheet-layer";
    el.className = "sheet-layer";
    el.hidden = true;
    el.innerHTML = '<div class="sheet-scrim" data-scrim></div>';
    document.body.append(el);
    el.addEventListener("click", (event) => {
      if (event.target.closest("[data-close]")) closeSheet();
      else if (event.target.matches("[data-scrim]") && current && !sheets.get(current.id).options.modal) {
        closeSheet();
      }
    });
  }
  return el;
}

function build(id) {
  const entry = sheets.get(id);
  if (entry.element) return entry.element;
  const el = document.createElement("section");
  el.className = `sheet sheet-${id} glass`;
  el.dataset.sheet = id;
  el.setAttribute("role", "dialog");
  el.setAttribute("aria-modal", "true");
  el.setAttribute("aria-label", entry.options.label ?? id);
  el.hidden = true;
  el.innerHTML = entry.options.html?.() ?? "";
  applyI18n(el);
  hydrateIcons(el);
  layer().append(el);
  entry.element = el;
  entry.options.wire?.(el);
  return el;
}

function setHash(value) {
  const url = `${location.pathname}${location.search}${value ? `#${value}` : ""}`;
  history.replaceState(null, "", url);
}

export function openSheet(id, arg) {
  const entry = sheets.get(id);
  if (!entry) return false;
  if (entry.options.blocked?.()) return false;
  if (current && current.id !== id) closeSheet();
  const el = build(id);
  const wasOpen = current?.id === id;
  current = { id, element: el };
  layer().hidden = false;
  el.hidden = false;
  document.body.classList.add("sheet-open");
  if (entry.options.ownsHash) setHash(arg && typeof arg === "string" ? `${id}/${arg}` : id);
  entry.options.onOpen?.(el, arg);
  if (!wasOpen) emit("sheet:open", id);
  return true;
}

export function closeSheet() {
  if (!current) return;
  const { id, element } = current;
  const entry = sheets.get(id);
  current = null;
  element.hidden = true;
  layer().hidden = true;
  document.body.classList.remove("sheet-open");
  if (entry.options.ownsHash && location.hash) setHash("");
  entry.options.onClose?.(element);
  emit("sheet:close");
}

// Opens the sheet the address names, if one owns it: "#settings/video" → settings at "video".
export function openFromHash() {
  const raw = decodeURIComponent(location.hash.replace(/^#/, ""));
  if (!raw) return false;
  const [id, ...rest] = raw.split("/");
  const entry = sheets.get(id);
  if (!entry?.options.ownsHash) return false;
  return openSheet(id, rest.join("/") || undefined);
}

document.addEventListener("keydown", (event) => {
  if (keyHandler?.(event)) return;
  if (event.key === "Escape" && current) {
    event.preventDefault();
    closeSheet();
  }
});

// Any element with data-sheet opens its sheet; data-cat names the place inside it.
document.addEventListener("click", (event) => {
  const opener = event.target.closest("[data-sheet]:not(section)");
  if (!opener) return;
  event.preventDefault();
  openSheet(opener.dataset.sheet, opener.dataset.cat);
});

window.addEventListener("hashchange", () => openFromHash());
