// Constants of the library page.
export const PAGE = 48; // clips drawn per step of the infinite list
export const HOVER_DELAY = 350; // milliseconds over a card before its preview plays
export const POLL_MS = 3000; // how often the folder's stamp is compared
export const THUMB_WORKERS = 2; // thumbnails made at once
