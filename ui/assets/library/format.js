// Formatting of clip facts.
import { fmtNum, t } from "../shared/index.js";

export function duration(ms) {
  const s = Math.max(0, Math.round((Number(ms) || 0) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = String(s % 60).padStart(2, "0");
  return h ? `${h}:${String(m).padStart(2, "0")}:${rest}` : `${m}:${rest}`;
}

export function size(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1024 ** 3) return `${fmtNum(b / 1024 ** 3, { maximumFractionDigits: 1 })} GB`;
  return `${fmtNum(Math.round(b / 1024 ** 2))} MB`;
}

export function resolution(clip) {
  if (!clip.height) return "";
  const fps = clip.fps ? Math.round(clip.fps) : "";
  return `${clip.height}p${fps}`;
}

export function count(n) {
  return t(n === 1 ? "library.count.one" : "library.count.other", { n: fmtNum(n) });
}
