// Texts in English and Spanish. The tables come from i18n/en.js and i18n/es.js, plain scripts
// loaded before the modules, each declaring one frozen constant.
import { CLOCK, STABLE } from "./build.js";

/* global NURVO_TEXT_EN, NURVO_TEXT_ES */
const TABLES = Object.freeze({
  en: typeof NURVO_TEXT_EN === "object" ? NURVO_TEXT_EN : {},
  es: typeof NURVO_TEXT_ES === "object" ? NURVO_TEXT_ES : {},
});

// The fixed present moment of the mock-up's data, so its "2 hours ago" never drifts.
export const MOCK_NOW = Date.UTC(2026, 2, 7, 21, 30, 0);

let language = "en";
export let I18N = TABLES.en;

function fill(text, vars) {
  if (!vars) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in vars ? String(vars[name]) : whole));
}

// The system the recorder runs on. A text that names a feature of Windows (starting with it,
// its capture interfaces) has a form of its own for Linux, "key@linux", naming what the Linux
// build does instead. The desktop bridge tells the system before a sheet shows such a text; the
// mock-up keeps Windows.
let system = "windows";

export function setSystem(name) {
  const next = name === "linux" ? "linux" : "windows";
  if (next === system) return;
  system = next;
  applyI18n(document);
}

function lookup(table, key) {
  return (system === "windows" ? undefined : table[`${key}@${system}`]) ?? table[key];
}

// A text function for one language; English stands in for a key the table lacks.
export function translator(lang) {
  const table = TABLES[lang] ?? TABLES.en;
  return (key, vars) => fill(lookup(table, key) ?? lookup(TABLES.en, key) ?? key, vars);
}

export function t(key, vars) {
  return translator(language)(key, vars);
}

// A text that holds a count: the key's form for the count under the language's plural rules
// ("library.count" → "library.count.one" or "library.count.other"; a form the table lacks falls
// back to "other"). `n` goes into the text as a formatted number.
export function tn(key, n, vars = {}) {
  const count = Number(n) || 0;
  const form = formatter(Intl.PluralRules, locale()).select(count);
  const table = TABLES[language] ?? TABLES.en;
  const chosen = `${key}.${form}` in table || `${key}.${form}` in TABLES.en ? `${key}.${form}` : `${key}.other`;
  return t(chosen, { ...vars, n: fmtNum(count) });
}

export function currentLanguage() {
  return language;
}

export function setLanguage(lang) {
  const next = lang === "es" ? "es" : "en";
  if (next === language) return;
  language = next;
  I18N = TABLES[next];
  document.documentElement.lang = next;
  applyI18n(document);
}

// The welcome speaks the system's language before the user chose one (English only in the
// stable flavour).
export function welcomeLang() {
  if (STABLE) return "en";
  const system = (navigator.languages?.[0] ?? navigator.language ?? "en").toLowerCase();
  return system.startsWith("es") ? "es" : "en";
}

// An element's data-i18n names the key of its text; data-i18n-attr holds "attr:key" pairs
// separated by ";", each setting an attribute.
export function applyI18n(root, tr = t) {
  const scope = root ?? document;
  for (const el of scope.querySelectorAll("[data-i18n]")) el.textContent = tr(el.dataset.i18n);
  for (const el of scope.querySelectorAll("[data-i18n-attr]")) {
    for (const pair of el.dataset.i18nAttr.split(";")) {
      const [attr, key] = pair.split(":").map((s) => s.trim());
      if (attr && key) el.setAttribute(attr, tr(key));
    }
  }
}

function locale() {
  return language === "es" ? "es-ES" : "en-US";
}

// Intl formatters are costly to build and a long listing formats every card: one is kept per
// kind, locale and options.
const formatters = new Map();
function formatter(Kind, loc, options) {
  const key = `${Kind.name}|${loc}|${JSON.stringify(options ?? {})}`;
  let made = formatters.get(key);
  if (!made) formatters.set(key, (made = new Kind(loc, options)));
  return made;
}

export function fmtNum(value, options) {
  return formatter(Intl.NumberFormat, locale(), options).format(value);
}

// A date and time as the Windows clock shows them: 12 or 24 hours, day or month first.
export function fmtWhen(when) {
  const date = when instanceof Date ? when : new Date(when);
  const time = formatter(Intl.DateTimeFormat, locale(), {
    hour: "numeric",
    minute: "2-digit",
    ...(CLOCK.hour12 === null ? {} : { hour12: CLOCK.hour12 }),
  }).format(date);
  const parts = formatter(Intl.DateTimeFormat, locale(), {
    day: "numeric",
    month: "numeric",
    year: "numeric",
  }).formatToParts(date);
  const part = (type) => parts.find((p) => p.type === type)?.value ?? "";
  let day;
  if (CLOCK.dayFirst === null) day = parts.map((p) => p.value).join("");
  else if (CLOCK.dayFirst) day = `${part("day")}/${part("month")}/${part("year")}`;
  else day = `${part("month")}/${part("day")}/${part("year")}`;
  return `${day} ${time}`;
}
