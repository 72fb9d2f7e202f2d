// The recorder's corrections of a settings record, in the window's own words and tied to the
// setting they concern. The recorder reports them in its own terms ("buffer.seconds 255 → 120",
// "hotkeys.save_clip 'F5' (…) → Alt+F10"); the sheet shows each beside its control.
import { t, fmtNum } from "../shared/index.js";

// A numeric setting: the text key of its name, its unit, and the bounds the recorder keeps it
// in (a corrected value at a bound is "the longest" or "the shortest", not just "set to").
const NUMBERS = {
  "buffer.seconds": { name: "settings.buffer.length", unit: " s", min: 15, max: 120, time: true },
  "buffer.keep_after_seconds": { name: "settings.buffer.keepAfter", unit: " s", time: true },
  "buffer.max_ram_mib": { name: "settings.buffer.ram", unit: " MiB", min: 64 },
  "video.fps": { name: "settings.video.fps", unit: " fps", min: 30, max: 120 },
  "video.bitrate_kbps": { name: "settings.video.bitrate", unit: " kb/s", min: 2000, max: 150000 },
  "video.max_bitrate_kbps": { name: "settings.video.maxBitrate", unit: " kb/s" },
  "video.keyframe_interval_secs": { name: "settings.video.keyframe", unit: " s", min: 1, max: 4, time: true },
  "audio.bitrate_kbps": { name: "settings.audio.bitrate", unit: " kb/s", min: 64, max: 320 },
  "audio.system_volume": { name: "settings.audio.systemVolume", unit: " %", max: 200 },
  "audio.microphone_volume": { name: "settings.audio.micVolume", unit: " %", max: 400 },
  "games.stop_after_seconds": { name: "settings.games.stopAfter", unit: " s", max: 300, time: true },
};

const HOTKEYS = {
  "hotkeys.save_clip": "settings.hotkeys.save",
  "hotkeys.toggle_recording": "settings.hotkeys.record",
  "hotkeys.mark_moment": "settings.hotkeys.mark",
};

const NUMBER = /^([a-z_]+\.[a-z_]+) (\d+) → (\d+)$/;
const HOTKEY = /^(hotkeys\.[a-z_]+) '(.*)' \((.*)\) → (.*)$/s;
const CONFLICT = /^(hotkeys\.[a-z_]+) conflicts with another action → unbound$/;

function numberText(path, value) {
  const n = NUMBERS[path];
  const name = t(n.name);
  const shown = `${fmtNum(value)}${n.unit}`;
  if (value === n.max) return t(n.time ? "settings.fix.longest" : "settings.fix.highest", { name, value: shown });
  if (value === n.min) return t(n.time ? "settings.fix.shortest" : "settings.fix.lowest", { name, value: shown });
  return t("settings.fix.set", { name, value: shown });
}

// One warning of the recorder → { path, text }: the setting it concerns and what to show; a
// warning the sheet cannot tie to a control gives { path: null, text: the warning }.
export function correction(warning) {
  const text = String(warning);
  const number = NUMBER.exec(text);
  if (number && NUMBERS[number[1]]) return { path: number[1], text: numberText(number[1], Number(number[3])) };
  const hotkey = HOTKEY.exec(text);
  if (hotkey && HOTKEYS[hotkey[1]]) {
    return { path: hotkey[1], text: t("settings.fix.hotkey", { name: t(HOTKEYS[hotkey[1]]), keys: hotkey[2], why: hotkey[3], value: hotkey[4] }) };
  }
  const conflict = CONFLICT.exec(text);
  if (conflict && HOTKEYS[conflict[1]]) return { path: conflict[1], text: t("settings.fix.conflict", { name: t(HOTKEYS[conflict[1]]) }) };
  return { path: null, text };
}
