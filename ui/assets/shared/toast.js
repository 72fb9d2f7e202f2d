// Short notices at the bottom of the window. The message is plain text, never markup.
import { icon } from "./icons.js";

const SHORT_MS = 3000;
const WARNING_MS = 8000;

function stack() {
  let el = document.getElementById("toasts");
  if (!el) {
    el = document.createElement("div");
    el.id = "toasts";
    el.className = "toasts";
    el.setAttribute("role", "status");
    el.setAttribute("aria-live", "polite");
    document.body.append(el);
  }
  return el;
}

export function toast(message, options = {}) {
  const item = document.createElement("div");
  item.className = options.warning ? "toast is-warning" : "toast";
  if (options.warning) item.insertAdjacentHTML("afterbegin", icon("bell")); // our own markup
  const text = document.createElement("span");
  text.className = "toast-text";
  text.textContent = String(message ?? "");
  item.append(text);
  stack().append(item);
  const gone = () => item.remove();
  setTimeout(gone, options.warning ? WARNING_MS : SHORT_MS);
  return item;
}
