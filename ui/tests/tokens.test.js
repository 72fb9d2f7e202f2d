// The design tokens of both themes, the window-size rules and the switches that stop motion,
// read back from Chromium's computed styles.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBrowser, ready } from "./support/browser.js";

let b;
let page;
before(async () => {
  b = await openBrowser();
  page = await b.page();
  await page.goto(`${b.origin}/library.html`);
  await ready(page);
});
after(() => b.close());

const COLOURS = {
  "--bg": ["#0a0a0a", "#fafafa"],
  "--bg-elev": ["#111111", "#ffffff"],
  "--bg-sunken": ["#070707", "#f2f2f2"],
  "--surface": ["#161616", "#ffffff"],
  "--surface-2": ["#1c1c1c", "#f4f4f4"],
  "--fg": ["#f5f5f5", "#0a0a0a"],
  "--fg-2": ["#a3a3a3", "#525252"],
  "--fg-3": ["#8a8a8a", "#6e6e6e"],
  "--fg-4": ["#3f3f3f", "#c4c4c4"],
  "--border": ["rgba(255,255,255,.08)", "rgba(0,0,0,.08)"],
  "--border-strong": ["rgba(255,255,255,.16)", "rgba(0,0,0,.16)"],
  "--hover": ["rgba(255,255,255,.045)", "rgba(0,0,0,.04)"],
  "--active": ["rgba(255,255,255,.08)", "rgba(0,0,0,.07)"],
  "--thumb-a": ["#2a2a2a", "#d6d6d6"],
  "--thumb-b": ["#0d0d0d", "#9a9a9a"],
  "--glass-bg": ["rgba(26,26,26,.62)", "rgba(255,255,255,.72)"],
  "--glass-solid": ["#161616", "#ffffff"],
};

const FIXED = {
  "--r-sm": "6px", "--r-md": "10px", "--r-lg": "14px", "--r-xl": "20px",
  "--s-1": "4px", "--s-2": "8px", "--s-3": "12px", "--s-4": "16px", "--s-5": "24px", "--s-6": "32px", "--s-7": "48px", "--s-8": "64px",
  "--dur-fast": "0.15s", "--dur": "0.2s", "--dur-slow": "0.24s", "--ease": "cubic-bezier(.2,.7,.2,1)",
  "--topbar-h": "48px", "--dock-h": "64px", "--dock-item": "52px", "--dock-gap": "14px", "--catbar-h": "56px",
  "--thumb-min": "260px", "--glass-blur": "28px", "--glass-saturate": "140%",
};

// A token's colour and the expected colour, both as the browser resolves them.
function resolved(theme, tokens) {
  return page.evaluate(
    ([th, list]) => {
      document.documentElement.dataset.theme = th;
      const probe = document.createElement("i");
      document.body.append(probe);
      const colour = (value) => {
        probe.style.color = value;
        return getComputedStyle(probe).color;
      };
      const out = list.map(([name, want]) => [name, colour(`var(${name})`), colour(want)]);
      probe.remove();
      return out;
    },
    [theme, tokens],
  );
}

for (const [theme, index] of [["dark", 0], ["light", 1]]) {
  test(`the ${theme} theme's colour tokens`, async () => {
    const rows = await resolved(theme, Object.entries(COLOURS).map(([k, v]) => [k, v[index]]));
    for (const [name, got, want] of rows) assert.equal(got, want, name);
  });
}

test("the theme-independent tokens, type, body text and the thumbnail box", async () => {
  const got = await page.evaluate((names) => {
    const style = getComputedStyle(document.documentElement);
    const thumb = document.createElement("div");
    thumb.className = "thumb";
    thumb.style.width = "320px";
    document.body.append(thumb);
    const box = thumb.getBoundingClientRect();
    const body = getComputedStyle(document.body);
    const out = {
      tokens: Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim().replace(/\s+/g, "")])),
      sans: style.getPropertyValue("--font-sans").trim(),
      mono: style.getPropertyValue("--font-mono").trim(),
      ratio: box.width / box.height,
      thumbImage: getComputedStyle(thumb).backgroundImage,
      body: [body.fontSize, body.lineHeight, body.fontVariantNumeric, body.userSelect],
    };
    thumb.remove();
    return out;
  }, Object.keys(FIXED));
  assert.deepEqual(got.tokens, Object.fromEntries(Object.entries(FIXED).map(([k, v]) => [k, v.replace(/\s+/g, "")])));
  assert.match(got.sans, /^"Inter",/);
  assert.match(got.sans, /sans-serif$/);
  assert.match(got.mono, /^"JetBrains Mono",/);
  assert.ok(Math.abs(got.ratio - 16 / 9) < 0.01, `thumbnail ratio ${got.ratio}`);
  assert.match(got.thumbImage, /^linear-gradient/);
  assert.deepEqual(got.body, ["14px", "21px", "tabular-nums", "none"]);
});

// Each window-size rule: the size where it holds, the property and its value there, and the
// value at the full 1440 × 900 window.
const RULES = [
  { size: [1100, 900], sel: ".viewer-btn-label", prop: "display", on: "none", off: (v) => v !== "none" },
  { size: [1080, 900], sel: ".dock-tab", prop: "width", on: "64px", off: "72px" },
  { size: [860, 900], sel: ".share-body", prop: "grid-template-columns", on: (v) => v.split(" ").length === 1, off: (v) => v.split(" ").length === 2 },
  { size: [820, 900], sel: ".viewer", prop: "padding-left", on: "12px", off: "32px" },
  { size: [820, 900], sel: ".trim-row", prop: "flex-wrap", on: "wrap", off: "nowrap" },
  { size: [820, 900], sel: ".trim-length", prop: "display", on: "none", off: (v) => v !== "none" },
  { size: [760, 900], sel: ".sheet-settings .cat-tab", prop: "width", on: "46px", off: (v) => v !== "46px" },
  { size: [760, 900], sel: ".sheet-settings .cat-label", prop: "display", on: "none", off: (v) => v !== "none" },
  { size: [760, 900], sel: ".sheet-settings .sheet-body", prop: "padding-left", on: "24px", off: "32px" },
  { size: [760, 900], sel: ".sheet-settings .sheet-saved", prop: "display", on: "none", off: (v) => v !== "none" },
  { size: [1440, 820], sel: "#library", prop: "padding-top", on: "16px", off: "32px" },
  { size: [1440, 820], sel: ".page-title", prop: "font-size", on: "30px", off: "36px" },
  { size: [1440, 720], sel: "#library", prop: "row-gap", on: "10px", off: "16px" },
  { size: [1440, 720], sel: ".sheet-settings .sheet-head", prop: "padding-top", on: "12px", off: "24px" },
  { size: [1440, 700], sel: ".page-title", prop: "font-size", on: "26px", off: "36px" },
  { size: [1440, 700], sel: ".collections-title", prop: "display", on: "none", off: (v) => v !== "none" },
  { size: [1440, 700], sel: ".col-stack", prop: "width", on: "72px", off: "120px" },
  { size: [1440, 700], sel: ".col-stack", prop: "height", on: "41px", off: "68px" },
];

test("the window-size rules", async () => {
  // The settings sheet's markup, and a viewer with its trim row, stand in the page.
  await page.evaluate(async () => {
    const { openSheet, closeSheet } = await import("/assets/shared/index.js");
    openSheet("settings");
    closeSheet();
    document.body.insertAdjacentHTML(
      "beforeend",
      '<div class="viewer" id="fixture"><div class="trim-row"><span class="trim-length">0:12</span></div><span class="viewer-btn-label">Export</span></div>',
    );
    openSheet("share");
    closeSheet();
  });
  const read = (sel, prop) =>
    page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p), [sel, prop]);
  const check = (want, got, what) => (typeof want === "function" ? assert.ok(want(got), `${what}: ${got}`) : assert.equal(got, want, what));
  try {
    for (const rule of RULES) {
      await page.setViewportSize({ width: rule.size[0], height: rule.size[1] });
      check(rule.on, await read(rule.sel, rule.prop), `${rule.sel} ${rule.prop} at ${rule.size.join("×")}`);
      await page.setViewportSize({ width: 1440, height: 900 });
      check(rule.off, await read(rule.sel, rule.prop), `${rule.sel} ${rule.prop} at 1440×900`);
    }
  } finally {
    await page.evaluate(() => document.getElementById("fixture").remove());
  }
});

// Starts a few transitions and animations, and answers what is running.
async function animationsAfterTriggers() {
  return page.evaluate(async () => {
    const { openSheet, closeSheet, toast } = await import("/assets/shared/index.js");
    openSheet("settings", "appearance");
    document.querySelector('.sheet-settings [data-key="overlay.sound"]').click();
    document.querySelector('.sheet-settings .cat-tab[data-cat="video"]').click();
    toast("hello");
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const running = document.getAnimations().length;
    closeSheet();
    document.getElementById("toasts")?.replaceChildren();
    return running;
  });
}

test("nothing animates under reduced motion, calm or is-quiet", async () => {
  await page.emulateMedia({ reducedMotion: "no-preference" });
  assert.ok((await animationsAfterTriggers()) > 0, "the triggers do animate normally");
  await page.emulateMedia({ reducedMotion: "reduce" });
  assert.equal(await animationsAfterTriggers(), 0, "reduced motion");
  await page.emulateMedia({ reducedMotion: "no-preference" });
  for (const cls of ["calm", "is-quiet"]) {
    await page.evaluate((c) => document.documentElement.classList.add(c), cls);
    assert.equal(await animationsAfterTriggers(), 0, cls);
    await page.evaluate((c) => document.documentElement.classList.remove(c), cls);
  }
});

test("calm gives the glass surfaces a solid background without blur", async () => {
  const got = await page.evaluate(() => {
    document.documentElement.dataset.theme = "dark";
    document.documentElement.classList.add("calm");
    const dock = getComputedStyle(document.getElementById("dock"));
    const out = [dock.backdropFilter, dock.backgroundColor];
    document.documentElement.classList.remove("calm");
    return out;
  });
  assert.deepEqual(got, ["none", "rgb(22, 22, 22)"]);
});
