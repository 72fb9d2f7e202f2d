// The frame around every page: top bar, dock, feedback button, welcome splash and the
// coming-soon marks. It places and animates the frame only.
import {
  on,
  t,
  icon,
  hydrateIcons,
  applyI18n,
  slideIndicator,
  reducedMotion,
  themeButton,
  toast,
  STABLE,
  DEV_APP,
} from "../shared/index.js";
import { recorderStatusHtml, recordButtonHtml, redraw as redrawRecorder } from "../recorder/index.js";

const FEEDBACK_URL = "https://discord.gg/nurvo";
const SPLASH_MS = 450;

let feedbackOpener = null;
let pageTab = null; // the dock tab of the page itself, marked while no sheet is open

function page() {
  return document.body.dataset.page ?? "";
}

function topBarHtml() {
  return `<header class="topbar" data-titlebar>
  <div class="brand"><span class="brand-mark" aria-hidden="true"></span><span class="brand-word">Nurvo</span>${
    DEV_APP ? '<span class="dev-tag">DEV</span>' : ""
  }</div>
  <div class="topbar-mid">${recorderStatusHtml()}<button type="button" class="update-pill" id="update-pill" data-sheet="settings" data-cat="updates" hidden>${icon("download")}<span data-i18n="updates.pill"></span></button></div>
  <div class="win-controls">
    <button type="button" class="win-btn" data-win="minimize" data-i18n-attr="aria-label:win.minimize">${icon("minimize")}</button>
    <button type="button" class="win-btn" data-win="maximize" data-i18n-attr="aria-label:win.maximize">${icon("maximize")}</button>
    <button type="button" class="win-btn win-close" data-win="close" data-i18n-attr="aria-label:win.close">${icon("close")}</button>
  </div>
</header>`;
}

function soon() {
  return STABLE ? '<span class="soon" data-i18n="common.soon"></span>' : "";
}

function dockHtml() {
  return `<nav class="dock glass" id="dock" data-i18n-attr="aria-label:nav.dock">
  <span class="dock-indicator" aria-hidden="true"></span>
  <a class="dock-tab" data-tab="library" href="library.html">${icon("library")}<span class="dock-label" data-i18n="nav.library"></span></a>
  <button type="button" class="dock-tab" data-tab="settings" data-sheet="settings">${icon("settings")}<span class="dock-label" data-i18n="nav.settings"></span></button>
  <button type="button" class="dock-tab" data-tab="share" data-sheet="share">${icon("share")}<span class="dock-label" data-i18n="nav.share"></span>${soon()}</button>
  <span class="dock-sep" aria-hidden="true"></span>
  ${recordButtonHtml()}
  <button type="button" class="dock-tab" data-tab="import" data-sheet="import">${icon("import")}<span class="dock-label" data-i18n="nav.import"></span></button>
</nav>
<button type="button" class="dock-bubble glass" id="dock-bubble" data-i18n-attr="aria-label:nav.dock">${icon("library")}</button>
<button type="button" class="feedback-button glass" id="feedback" data-i18n-attr="title:nav.feedback">${icon("chat")}<span data-i18n="nav.feedback"></span></button>`;
}

function markTab(name) {
  const dock = document.getElementById("dock");
  if (!dock) return;
  let active = null;
  for (const tab of dock.querySelectorAll(".dock-tab")) {
    const on_ = tab.dataset.tab === name;
    tab.classList.toggle("is-active", on_);
    if (on_) active = tab;
  }
  slideIndicator(dock, dock.querySelector(".dock-indicator"), active);
}

function showSplash() {
  let splash = document.getElementById("splash");
  if (!splash) {
    splash = document.createElement("div");
    splash.id = "splash";
    splash.className = "splash";
    splash.innerHTML = '<span class="splash-mark" aria-hidden="true"></span>';
    document.body.append(splash);
  }
  splash.classList.remove("is-gone");
  return splash;
}

function hideSplash() {
  const splash = document.getElementById("splash");
  if (!splash) return;
  if (reducedMotion()) return splash.remove();
  splash.classList.add("is-gone");
  setTimeout(() => splash.remove(), SPLASH_MS);
}

export function useFeedbackBackend(opener) {
  feedbackOpener = typeof opener === "function" ? opener : null;
}

export function start() {
  showSplash();
  document.addEventListener("click", (event) => {
    if (event.target.closest("#feedback")) {
      if (feedbackOpener) feedbackOpener();
      else window.open(FEEDBACK_URL, "_blank", "noopener");
    } else if (event.target.closest("#dock-bubble")) {
      document.body.classList.add("dock-shown");
    } else if (STABLE && event.target.closest('[data-tab="share"]')) {
      toast(t("common.soonToast"));
    }
  });
  on("sheet:open", (id) => {
    markTab(id);
    if (id === "settings") document.body.classList.add("panel-focus", "dock-bubbled");
  });
  on("sheet:close", () => {
    markTab(pageTab);
    document.body.classList.remove("panel-focus", "dock-bubbled", "dock-shown");
  });
  // A game runs and the window has no focus: nothing animates.
  on("desktop:quiet", (quiet) => document.documentElement.classList.toggle("is-quiet", quiet === true));
  on("updates:pill", (show) => {
    const pill = document.getElementById("update-pill");
    if (pill) pill.hidden = !show;
  });
  on("app:restarted", () => {
    showSplash();
    setTimeout(hideSplash, SPLASH_MS);
  });
}

export function render() {
  document.body.insertAdjacentHTML("afterbegin", topBarHtml());
  document.body.insertAdjacentHTML("beforeend", dockHtml());
  const root = document.body;
  applyI18n(root);
  hydrateIcons(root);
  pageTab = page() === "library" ? "library" : null;
  redrawRecorder();
}

export function finish() {
  const slot = document.querySelector("[data-theme-slot]");
  if (slot) slot.append(themeButton());
  markTab(pageTab);
  window.addEventListener("resize", () => {
    const open = document.querySelector(".dock-tab.is-active");
    markTab(open?.dataset.tab ?? pageTab);
  });
  hideSplash();
}
