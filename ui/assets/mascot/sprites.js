// The sprite strips: 60 px high, frames of 80 × 60 px, one strip per pose and theme.
export const FRAME_W = 80;
export const FRAME_H = 60;

export const STRIPS = Object.freeze({
  idle: { file: "idle.png", frames: 6, ms: 220, loop: true },
  saved: { file: "saved.png", frames: 7, ms: 90, loop: false },
  tap: { file: "tap.png", frames: 9, ms: 70, loop: false },
  sleep: { file: "sleep.png", frames: 4, ms: 600, loop: true },
  antennas: { file: "antennas.png", frames: 6, ms: 110, loop: false },
});

export function stripUrl(pose, theme) {
  return new URL(`./sprites/${theme === "light" ? "light" : "dark"}/${STRIPS[pose].file}`, import.meta.url).href;
}
