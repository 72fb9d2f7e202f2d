// The simulated library of the browser mock-up.
import { MOCK_NOW } from "../shared/index.js";

const GAMES = ["Elden Ring", "Counter-Strike 2", "Valorant", "Rocket League", "Baldur's Gate 3"];
const TITLES = ["Boss down, no hits", "Clutch 1v3", "Ace on B site", "Ceiling shot", "Nat 20 persuasion", "Last-second save"];

function clip(i) {
  const game = GAMES[i % GAMES.length];
  const when = new Date(MOCK_NOW - i * 5.5 * 3600 * 1000);
  const stamp = when.toISOString().slice(0, 19);
  const id = `Nurvo ${stamp.replace("T", " ").replace(/:/g, "-")} ${game.replace(/[^\w ]/g, "")}.mp4`;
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
    duration_ms: 20_000 + ((i * 13_337) % 100_000),
    width: 1920,
    height: 1080,
    fps: 60,
    audio_tracks: 2,
    readable: true,
    favorite: i % 4 === 0,
    collections: i % 5 === 0 ? ["c1"] : [],
    thumb: null,
    thumb_key: null,
    markers: [],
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

// The mock-up's data source: the same calls as the bridge's, on memory.
export function mockSource() {
  const listing = mockListing();
  return {
    list: async () => structuredClone(listing),
    stamp: async () => listing.stamp,
    favorite: async (ids, on) => {
      for (const c of listing.clips) if (ids.includes(c.id)) c.favorite = on;
    },
    remove: async (ids) => {
      listing.clips = listing.clips.filter((c) => !ids.includes(c.id));
      return { deleted: ids, failed: [] };
    },
    rename: async (id, title) => {
      const c = listing.clips.find((x) => x.id === id);
      if (c) c.title = title;
      return c;
    },
    clipUrl: () => null,
    thumbUrl: () => null,
  };
}
