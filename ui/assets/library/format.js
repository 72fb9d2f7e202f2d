// Formatting of clip facts.
import { fmtNum, t, tn } from "../shared/index.js";

export function duration(ms) {
  const s = Math.max(0, Math.round((Number(ms) || 0) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = String(s % 60).padStart(2, "0");
  return h ? `${h}:${String(m).padStart(2, "0")}:${rest}` : `${m}:${rest}`;
}

// A position inside a clip, with tenths: "1:05.3".
export function position(ms) {
  const tenths = Math.max(0, Math.round((Number(ms) || 0) / 100));
  const m = Math.floor(tenths / 600);
  const s = Math.floor((tenths % 600) / 10);
  return `${m}:${String(s).padStart(2, "0")}.${tenths % 10}`;
}

export function size(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1024 ** 3) return `${fmtNum(b / 1024 ** 3, { maximumFractionDigits: 1 })} GB`;
  // Under a megabyte, hundredths: a short clip is not "0 MB".
  if (b > 0 && b < 1024 ** 2) return `${fmtNum(Math.max(b / 1024 ** 2, 0.01), { minimumFractionDigits: 2, maximumFractionDigits: 2 })} MB`;
  return `${fmtNum(Math.round(b / 1024 ** 2))} MB`;
}

export function resolution(clip) {
  if (!clip.height) return "";
  const fps = clip.fps ? Math.round(clip.fps) : "";
  return `${clip.height}p${fps}`;
}

export function count(n) {
  return tn("library.count", n);
}

// The note about the last folder scan: a cut listing, other video files, unreadable entries and
// the folder's own error; empty when there is nothing to say.
export function scanNote(scan) {
  if (!scan) return "";
  const parts = [];
  if (scan.error) parts.push(t("library.scan.error", { error: scan.error }));
  if (scan.truncated) parts.push(tn("library.scan.truncated", scan.listed ?? 0));
  if (scan.other_videos > 0) {
    parts.push(tn("library.scan.others", scan.other_videos, { names: (scan.other_video_names ?? []).join(", ") }));
  }
  if (scan.unreadable > 0) {
    parts.push(tn("library.scan.unreadable", scan.unreadable, { names: (scan.unreadable_names ?? []).join(", ") }));
  }
  return parts.join(" · ");
}
