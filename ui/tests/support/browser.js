// One Chromium (Debian's) per test file, a fresh profile, and pages with the fake host.
import { chromium } from "playwright-core";
import { startServer } from "./server.js";
import { fakeHostScript } from "../fake-host.js";

const EXECUTABLE = process.env.NURVO_CHROMIUM ?? "/usr/bin/chromium";
const ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
  "--disable-sync",
  "--disable-quic",
];

// options.media: an MP4 file the server hands out under /media/ (see startServer).
export async function openBrowser(options = {}) {
  const server = await startServer(options);
  // Playwright gives every launch a fresh, temporary profile and removes it on close.
  const browser = await chromium.launch({ executablePath: EXECUTABLE, args: ARGS, headless: true });
  return {
    origin: server.origin,
    // A page in its own context. options: host (fake host config, or false for a plain
    // browser), build (the build object, or undefined), viewport, colorScheme, reducedMotion,
    // locale, clock (install page.clock before the first script), storage (local storage).
    async page(options = {}) {
      const context = await browser.newContext({
        viewport: options.viewport ?? { width: 1440, height: 900 },
        colorScheme: options.colorScheme ?? "dark",
        reducedMotion: options.reducedMotion ?? "no-preference",
        locale: options.locale ?? "en-US",
        timezoneId: "UTC",
        javaScriptEnabled: options.javaScriptEnabled ?? true,
      });
      const page = await context.newPage();
      if (options.storage) {
        await page.addInitScript((entries) => {
          for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
        }, options.storage);
      }
      if (options.build) {
        await page.addInitScript((build) => {
          window.NURVO_BUILD = build;
        }, options.build);
      }
      if (options.host) await page.addInitScript({ content: fakeHostScript(options.host) });
      if (options.clock) {
        // Timers move only when a test moves them. The clock runs between the two calls, so it
        // starts well before the pause: a busy machine may take seconds between them.
        await page.clock.install({ time: new Date("2026-03-07T21:29:01Z") });
        await page.clock.pauseAt(new Date("2026-03-07T21:30:01Z"));
      }
      page.on("pageerror", (error) => (page.errors ??= []).push(error));
      return page;
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Every call the page made to the fake host, oldest first.
export function calls(page, name) {
  return page.evaluate((n) => window.__FAKE_HOST__.log.filter((c) => !n || c.name === n), name ?? null);
}

export function emitEvent(page, event, payload) {
  return page.evaluate(([e, p]) => window.__FAKE_HOST__.emit(e, p), [event, payload]);
}

export async function ready(page) {
  await page.waitForFunction(() => document.querySelector("header[data-titlebar]") && !document.getElementById("splash"));
}
