// The Share sheet: a mock-up of destinations, text and upload progress. It uploads nothing;
// in the stable flavour it does not open (the dock shows a coming-soon mark instead).
import { defineSheet, sheetHead, t, esc, icon, STABLE } from "../shared/index.js";

const DESTINATIONS = [
  { id: "link", logo: "link" },
  { id: "discord", logo: "chat" },
  { id: "youtube", logo: "play" },
  { id: "tiktok", logo: "video" },
];

const EARLIER = [
  { title: "Clutch 1v3 on Mirage", where: "discord", when: "2026-03-06" },
  { title: "Boss down, no hits", where: "link", when: "2026-03-02" },
];

const chosen = new Set(["link"]);
let timer = null;

function html() {
  return `${sheetHead(t("share.title"), t("share.note"))}
<div class="sheet-body share-body">
  <div class="share-preview"><div class="thumb"></div><div class="share-facts"><strong class="share-clip-title">Elden Ring</strong><span class="row-note">1:23 · 1080p60 · 50 MB</span></div></div>
  <div class="share-main">
    <label class="row-title" for="share-text" data-i18n="share.text"></label>
    <textarea id="share-text" class="field share-text" rows="3" data-i18n-attr="placeholder:share.textPlaceholder"></textarea>
    <div class="share-grid">${DESTINATIONS.map(
      (d) =>
        `<button type="button" class="share-dest" data-dest="${d.id}" aria-pressed="false"><span class="share-logo">${icon(d.logo)}</span><strong data-i18n="share.dest.${d.id}"></strong><span class="row-note" data-i18n="share.dest.${d.id}.note"></span><span class="share-tick">${icon("check")}</span></button>`,
    ).join("")}</div>
    <div class="share-link"><span class="share-url selectable" id="share-url">https://nurvo.example/c/7f3k2</span><button type="button" class="btn" id="share-copy">${icon("copy")}<span data-i18n="common.copy"></span></button></div>
    <div class="share-upload" id="share-upload" hidden><span class="row-note" id="share-upload-text"></span><div class="update-progress"><span class="share-bar" id="share-bar"></span></div></div>
    <div class="share-actions"><button type="button" class="btn btn-primary" id="share-go">${icon("share")}<span data-i18n="share.go"></span></button></div>
    <h3 class="group-title" data-i18n="share.earlier"></h3>
    <div class="group-card">${EARLIER.map(
      (e) => `<div class="row"><div class="row-label"><span class="row-title">${esc(e.title)}</span><span class="row-note">${esc(e.when)}</span></div><span class="soon">${esc(e.where)}</span></div>`,
    ).join("")}</div>
  </div>
</div>`;
}

function draw(el) {
  for (const card of el.querySelectorAll("[data-dest]")) card.setAttribute("aria-pressed", String(chosen.has(card.dataset.dest)));
}

function simulateUpload(el) {
  clearInterval(timer);
  const box = el.querySelector("#share-upload");
  const bar = el.querySelector("#share-bar");
  let pct = 0;
  box.hidden = false;
  timer = setInterval(() => {
    pct = Math.min(100, pct + 10);
    bar.style.width = `${pct}%`;
    el.querySelector("#share-upload-text").textContent = pct < 100 ? t("share.uploading", { pct }) : t("share.done");
    if (pct >= 100) clearInterval(timer);
  }, 200);
}

export function register() {
  defineSheet("share", {
    label: t("share.title"),
    ownsHash: true,
    blocked: () => STABLE,
    html,
    wire(el) {
      el.addEventListener("click", (event) => {
        const dest = event.target.closest("[data-dest]");
        if (dest) {
          const id = dest.dataset.dest;
          if (chosen.has(id)) chosen.delete(id);
          else chosen.add(id);
          draw(el);
        } else if (event.target.closest("#share-go")) simulateUpload(el);
      });
      draw(el);
    },
    onClose() {
      clearInterval(timer);
    },
  });
}
