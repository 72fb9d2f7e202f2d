// The update card and the update-ready pill. With the bridge's backend they show the core's
// real update state; in the mock-up a check finds a release, downloads it and "restarts".
import { emit, icon, t, fmtWhen, toast, sheetElement } from "../shared/index.js";

let backend = null;
let status = {
  enabled: true,
  current: "1.1.0",
  channel: "stable",
  auto: true,
  state: "idle",
  latest: null,
  notes: null,
  pct: 0,
  checked_at: null,
  no_release: false,
  error: null,
  key: "dev",
};
let simulation = null;

export function updateCardHtml() {
  return `<div class="card update-card" id="update-card" data-state="idle">
<div class="update-head"><span class="update-badge" id="update-badge"></span><div class="update-text"><strong id="update-title"></strong><p class="row-note" id="update-note"></p></div>
<div class="update-actions"><button type="button" class="btn" id="update-check">${icon("download")}<span data-i18n="updates.check"></span></button>
<button type="button" class="btn btn-primary" id="update-install" hidden data-i18n="updates.install"></button></div></div>
<div class="update-progress" id="update-progress" hidden><span class="update-bar" id="update-bar"></span></div>
<div class="update-notes selectable" id="update-notes" hidden></div></div>`;
}

function render() {
  const card = sheetElement("settings")?.querySelector("#update-card");
  emit("updates:pill", status.state === "ready");
  if (!card) return;
  const s = status.state;
  card.dataset.state = s;
  card.querySelector("#update-badge").textContent = t(`updates.state.${s}`);
  card.querySelector("#update-title").textContent =
    s === "ready" || s === "downloading" || s === "installing"
      ? t("updates.newVersion", { v: status.latest ?? "" })
      : t("updates.current", { v: status.current });
  let note = "";
  if (s === "error") note = status.error ?? "";
  else if (s === "disabled") note = t("updates.disabledNote");
  else if (s === "downloading") note = t("updates.downloading", { pct: status.pct });
  else if (status.no_release) note = t("updates.noRelease");
  else if (status.checked_at) note = t("updates.checkedAt", { when: fmtWhen(status.checked_at) });
  card.querySelector("#update-note").textContent = note;
  const progress = card.querySelector("#update-progress");
  progress.hidden = s !== "downloading";
  card.querySelector("#update-bar").style.width = `${Math.max(0, Math.min(100, Number(status.pct) || 0))}%`;
  const notes = card.querySelector("#update-notes");
  notes.hidden = !status.notes || !(s === "ready" || s === "downloading");
  notes.textContent = status.notes ?? "";
  card.querySelector("#update-check").disabled = s === "disabled" || s === "checking" || s === "downloading" || s === "installing";
  card.querySelector("#update-install").hidden = s !== "ready";
  // A copy that does not update itself has nothing to update automatically.
  const auto = card.closest(".cat-section")?.querySelector('[data-key="updates.auto"]')?.closest(".row");
  if (auto) auto.hidden = s === "disabled";
}

// The core's update state (a command answer or a "nurvo://update" event).
export function applyDesktopUpdate(next) {
  if (!next || typeof next !== "object") return;
  status = { ...status, ...next };
  render();
}

export function useUpdateBackend(given) {
  backend = given ?? null;
  if (!backend) return;
  backend.onUpdate(applyDesktopUpdate);
  backend.status().then(applyDesktopUpdate, () => {});
}

export function renderUpdatePill() {
  emit("updates:pill", status.state === "ready");
}

// A quiet check shortly after start, in the mock-up only: the core checks by itself.
export function scheduleBackgroundCheck() {
  if (backend) return;
  setTimeout(() => {
    if (status.state === "idle" && !status.checked_at) applyDesktopUpdate({ checked_at: Date.now() });
  }, 5000);
}

function simulateCheck() {
  clearInterval(simulation);
  applyDesktopUpdate({ state: "checking" });
  let pct = 0;
  simulation = setInterval(() => {
    pct += 20;
    if (pct <= 100) applyDesktopUpdate({ state: "downloading", latest: "1.2.0", notes: t("updates.mockNotes"), pct });
    else {
      clearInterval(simulation);
      applyDesktopUpdate({ state: "ready", checked_at: Date.now() });
    }
  }, 400);
}

export function wireUpdates(el) {
  el.querySelector("#update-check").addEventListener("click", () => {
    if (!backend) return simulateCheck();
    applyDesktopUpdate({ state: "checking" });
    backend.check().then(applyDesktopUpdate, (e) => toast(e.message, { warning: true }));
  });
  el.querySelector("#update-install").addEventListener("click", () => {
    if (!backend) {
      applyDesktopUpdate({ state: "idle", current: status.latest ?? status.current, latest: null, notes: null, pct: 0 });
      emit("app:restarted");
      return;
    }
    backend.install().catch((e) => {
      applyDesktopUpdate({ state: "error", error: e.message });
    });
  });
  render();
}


