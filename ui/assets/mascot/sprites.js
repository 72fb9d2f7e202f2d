// The sprite strips: 60 px high, frames of 80 × 60 px, one strip per pose and theme, each with
// the time a frame stays.
export const FRAME_W = 80;
export const FRAME_H = 60;

export const STRIPS = Object.freeze({
  idle: { file: "idle.png", frames: 6, ms: 180 },
  saved: { file: "saved.png", frames: 7, ms: 90 },
  tap: { file: "tap.png", frames: 9, ms: 70 },
  sleep: { file: "sleep.png", frames: 4, ms: 400 },
  antennas: { file: "antennas.png", frames: 6, ms: 110 },
});

export function stripUrl(pose, theme) {
  return new URL(`./sprites/${theme === "light" ? "light" : "dark"}/${STRIPS[pose].file}`, import.meta.url).href;
}
