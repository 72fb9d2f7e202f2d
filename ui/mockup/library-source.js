// The simulated library of the browser mock-up: clips dated from MOCK_NOW, and the same calls
// as the bridge's data source, working on memory.
import { MOCK_NOW } from "../assets/shared/index.js";

const GAMES = ["Elden Ring", "Counter-Strike 2", "Valorant", "Rocket League", "Baldur's Gate 3"];
const TITLES = ["Boss down, no hits", "Clutch 1v3", "Ace on B site", "Ceiling shot", "Nat 20 persuasion", "Last-second save"];

function clip(i) {
  const game = GAMES[i % GAMES.length];
  const when = new Date(MOCK_NOW - i * 5.5 * 3600 * 1000);
  const stamp = when.toISOString().slice(0, 19);
  const id = `Nurvo ${stamp.replace("T", " ").replace(/:/g, "-")} ${game.replace(/[^\w ]/g, "")}.mp4`;
  const duration = 20_000 + ((i * 13_337) % 100_000);
  return {
    id,
    file_name: id,
    title: i % 3 === 0 ? TITLES[i % TITLES.length] : game,
    auto_named: i % 3 !== 0,
    kind: i % 7 === 6 ? "session" : "clip",
    game,
    recorded: stamp,
    modified: Math.floor(when.getTime() / 1000),
    bytes: 30_000_000 + ((i * 7_919_993) % 90_000_000),
    duration_ms: duration,
    width: 1920,
    height: 1080,
    fps: 60,
    audio_tracks: 2,
    readable: true,
    favorite: i % 4 === 0,
    collections: i % 5 === 0 ? ["c1"] : [],
    thumb: null,
    thumb_key: (0x1000 + i).toString(16).padStart(16, "0"),
    markers: i % 2 === 0 ? [Math.round(duration * 0.3), Math.round(duration * 0.7)] : [],
  };
}

export function mockListing() {
  const clips = Array.from({ length: 18 }, (_, i) => clip(i));
  return {
    dir: "C:\\Users\\you\\Videos\\Nurvo",
    clips,
    collections: [
      { id: "c1", name: "Best of March", clips: clips.filter((c) => c.collections.includes("c1")).map((c) => c.id), created: 0, updated: 0 },
    ],
    stamp: "0000000000000001",
    scan: null,
  };
}

// The mock-up's data source: the same calls as the bridge's, on memory. No file is touched,
// nothing plays, and no thumbnail is made.
export function mockSource() {
  const listing = mockListing();
  let counter = listing.collections.length;
  const find = (id) => listing.collections.find((c) => c.id === id);
  const sync = () => {
    for (const c of listing.clips) c.collections = listing.collections.filter((k) => k.clips.includes(c.id)).map((k) => k.id);
  };
  const missing = (id) => Promise.reject(new Error(`collection not found: ${id}`));
  return {
    list: async () => structuredClone(listing),
    stamp: async () => listing.stamp,
    favorite: async (ids, on) => {
      for (const c of listing.clips) if (ids.includes(c.id)) c.favorite = on;
      return null;
    },
    createCollection: async (name, ids) => {
      const clean = String(name).replace(/\s+/g, " ").trim().slice(0, 60);
      if (!clean) throw new Error("the name can't be empty");
      counter += 1;
      const made = { id: `c${counter}`, name: clean, clips: [...new Set(ids)], created: 0, updated: 0 };
      listing.collections.push(made);
      sync();
      return structuredClone(made);
    },
    renameCollection: async (id, name) => {
      const c = find(id);
      if (!c) return missing(id);
      c.name = String(name).trim().slice(0, 60);
      return structuredClone(c);
    },
    deleteCollection: async (id) => {
      if (!find(id)) return missing(id);
      listing.collections = listing.collections.filter((c) => c.id !== id);
      sync();
      return null;
    },
    collectionClips: async (id, ids, add) => {
      const c = find(id);
      if (!c) return missing(id);
      c.clips = add ? [...new Set([...c.clips, ...ids])] : c.clips.filter((x) => !ids.includes(x));
      sync();
      return structuredClone(c);
    },
    rename: async (id, title) => {
      const c = listing.clips.find((x) => x.id === id);
      if (!c) throw new Error(`clip not found: ${id}`);
      c.title = String(title).trim();
      return structuredClone(c);
    },
    remove: async (ids) => {
      const deleted = ids.filter((id) => listing.clips.some((c) => c.id === id));
      listing.clips = listing.clips.filter((c) => !ids.includes(c.id));
      for (const k of listing.collections) k.clips = k.clips.filter((x) => !ids.includes(x));
      return { deleted, failed: ids.filter((id) => !deleted.includes(id)).map((id) => [id, `clip not found: ${id}`]) };
    },
    copy: async () => null,
    clipUrl: () => null,
    thumbUrl: () => null,
  };
}
