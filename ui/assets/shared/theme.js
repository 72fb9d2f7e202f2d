// The colour theme: the stored choice ("dark", "light", "system") and the one in force.
import { emit } from "./bus.js";
import { icon } from "./icons.js";

const KEY = "nurvo-theme";
const CHOICES = ["dark", "light", "system"];
const PAINT = { light: "#fafafa", dark: "#0a0a0a" };

export function getThemePref() {
  try {
    const stored = localStorage.getItem(KEY);
    return CHOICES.includes(stored) ? stored : "dark";
  } catch {
    return "dark"; // storage that cannot be read leaves the dark theme
  }
}

function resolve(pref) {
  if (pref !== "system") return pref;
  return matchMedia("(prefers-color-scheme: light)").matches ? "light" : "dark";
}

// The theme in force: "light" or "dark", never "system".
export function getTheme() {
  return resolve(getThemePref());
}

function paint(theme) {
  const root = document.documentElement;
  root.dataset.theme = theme;
  root.style.colorScheme = theme;
  root.style.background = PAINT[theme];
}

export function setTheme(pref) {
  const choice = CHOICES.includes(pref) ? pref : "dark";
  try {
    localStorage.setItem(KEY, choice);
  } catch {
    // Without storage the choice lasts for this page only.
  }
  paint(resolve(choice));
  for (const button of document.querySelectorAll("[data-theme-button]")) drawButton(button);
  emit("theme:changed", resolve(choice));
}

// A "system" choice follows the system while the page lives.
matchMedia("(prefers-color-scheme: light)").addEventListener("change", () => {
  if (getThemePref() !== "system") return;
  paint(getTheme());
  emit("theme:changed", getTheme());
});

function drawButton(button) {
  const pref = getThemePref();
  button.innerHTML = icon(pref === "light" ? "sun" : pref === "system" ? "monitor" : "moon");
  button.dataset.pref = pref;
}

// A button that steps through dark, light and system.
export function themeButton() {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "btn btn-icon theme-button";
  button.dataset.themeButton = "";
  button.setAttribute("aria-label", "Theme");
  drawButton(button);
  button.addEventListener("click", () => {
    const next = CHOICES[(CHOICES.indexOf(getThemePref()) + 1) % CHOICES.length];
    setTheme(next);
  });
  return button;
}
