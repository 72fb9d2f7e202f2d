// Markup of common controls. Every text argument is escaped here.
import { esc } from "./html.js";

export function sw(attrs = {}, checked = false) {
  const extra = Object.entries(attrs)
    .map(([k, v]) => ` ${esc(k)}="${esc(v)}"`)
    .join("");
  return `<label class="sw"><input type="checkbox" role="switch"${extra}${checked ? " checked" : ""}><span class="sw-track"></span></label>`;
}

// options: [{value, label}]
export function select(attrs = {}, options = [], value = "") {
  const extra = Object.entries(attrs)
    .map(([k, v]) => ` ${esc(k)}="${esc(v)}"`)
    .join("");
  const items = options
    .map((o) => `<option value="${esc(o.value)}"${String(o.value) === String(value) ? " selected" : ""}>${esc(o.label)}</option>`)
    .join("");
  return `<select class="select"${extra}>${items}</select>`;
}
