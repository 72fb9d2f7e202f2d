// Texts that name a Windows feature: on Linux (the core's status names the platform "linux")
// the pages name what the Linux build does instead, in both languages and in everything a
// sheet shows (text, tooltips, options); on Windows, and in the mock-up, the texts stay.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";
import { openBrowser, ready } from "./support/browser.js";
import { IDLE_STATUS, STORED_SETTINGS } from "./fake-host.js";

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const LINUX = { ...IDLE_STATUS, platform: "linux" };
const WINDOWS = { ...IDLE_STATUS, platform: "windows" };

let b;
before(async () => {
  b = await openBrowser();
});
after(() => b.close());

function table(lang) {
  const context = {};
  const name = lang === "en" ? "NURVO_TEXT_EN" : "NURVO_TEXT_ES";
  vm.runInNewContext(`${readFileSync(path.join(UI_DIR, `assets/i18n/${lang}.js`), "utf8")}; this.table = ${name};`, context);
  return context.table;
}

test("every text the Linux build can show names no Windows; each Linux form has its key", () => {
  for (const lang of ["en", "es"]) {
    const texts = table(lang);
    for (const key of Object.keys(texts)) {
      if (key.endsWith("@linux")) {
        assert.ok(key.slice(0, -"@linux".length) in texts, `${lang} ${key} replaces a key`);
        continue;
      }
      const shown = texts[`${key}@linux`] ?? texts[key];
      assert.doesNotMatch(shown, /Windows/, `${lang} ${key} on Linux`);
    }
  }
});

test("no script writes a text naming Windows outside the tables", () => {
  const list = readFileSync(path.join(UI_DIR, "embedded.txt"), "utf8").split("\n").filter((p) => p.endsWith(".js") && !p.startsWith("assets/i18n/"));
  for (const rel of list) {
    const code = readFileSync(path.join(UI_DIR, rel), "utf8").replace(/^\s*\/\/.*$/gm, "").replace(/\/\*[\s\S]*?\*\//g, "");
    assert.doesNotMatch(code, /["'`][^"'`\n]*Windows[^"'`\n]*["'`]/, rel);
  }
});

// Everything the page shows: its text, tooltips, labels and the options of its lists.
const SHOWN = `(() => {
  const parts = [document.body.innerText];
  for (const el of document.querySelectorAll("[title], [aria-label], [placeholder]")) parts.push(el.title, el.getAttribute("aria-label"), el.placeholder);
  for (const option of document.querySelectorAll("option")) parts.push(option.textContent);
  return parts.filter(Boolean).join("\\n");
})()`;

async function welcomeAndSettings(status, lang) {
  const settings = structuredClone(STORED_SETTINGS);
  settings.ui.welcome_done = false;
  settings.ui.language = lang;
  const page = await b.page({ host: { settings, answers: { status: { ok: status } } }, locale: lang === "es" ? "es-ES" : "en-US" });
  await page.goto(`${b.origin}/library.html`);
  await ready(page);
  await page.waitForSelector(".sheet-welcome:not([hidden])");
  await page.click("#welcome-next");
  const shown = [await page.evaluate(SHOWN)];
  await page.keyboard.press("Escape");
  await page.waitForSelector(".sheet-welcome", { state: "hidden" });
  await page.evaluate(async () => (await import("/assets/shared/index.js")).openSheet("settings"));
  for (const cat of ["general", "buffer", "video", "audio", "hotkeys", "games", "storage", "appearance", "updates", "account", "about"]) {
    await page.click(`.sheet-settings .cat-tab[data-cat="${cat}"]`);
    shown.push(await page.evaluate(SHOWN));
  }
  // A shortcut the system keeps: its message.
  await page.evaluate(() => window.__FAKE_HOST__.setAnswer("check_hotkey", { err: "reserved" }));
  await page.click('.sheet-settings .cat-tab[data-cat="hotkeys"]');
  await page.click('.sheet-settings [data-hotkey="hotkeys.toggle_recording"]');
  await page.keyboard.press("Alt+F4");
  await page.waitForFunction(() => document.querySelector('[data-hotkey-msg="hotkeys.toggle_recording"]').textContent.length > 0);
  shown.push(await page.evaluate(SHOWN));
  await page.close();
  return shown.join("\n");
}

for (const lang of ["en", "es"]) {
  test(`on Linux the welcome and every settings category name no Windows (${lang})`, async () => {
    const shown = await welcomeAndSettings(LINUX, lang);
    assert.doesNotMatch(shown, /Windows/);
    const autostart = lang === "en" ? "Start when you sign in" : "Iniciar al iniciar sesión";
    assert.equal(shown.split(autostart).length - 1 >= 2, true, `the welcome and the settings say "${autostart}"`);
    assert.match(shown, lang === "en" ? /The desktop or games use this shortcut\./ : /El escritorio o los juegos usan este atajo\./);
    assert.match(shown, /X11 Composite/);
    assert.match(shown, /X11 SHM/);
  });
}

test("on Windows the texts stay as they are", async () => {
  const shown = await welcomeAndSettings(WINDOWS, "en");
  assert.ok(shown.split("Start with Windows").length - 1 >= 2, "the welcome and the settings say Start with Windows");
  assert.match(shown, /Windows or games use this shortcut\./);
  assert.match(shown, /Windows Graphics Capture/);
  assert.match(shown, /Desktop Duplication/);
  assert.match(shown, /Media Foundation/);
  assert.doesNotMatch(shown, /sign in|X11/);
});
