// LibraryClip records and listings for the library page's tests, with the core's 20 fields.
// The makers are one self-contained function, so that a page can run the same code: a listing
// of thousands of clips is then made inside the page when first asked for (madeInPage) instead
// of riding in the page's start-up script, whose size the browser pays on every navigation.
function clipKit() {
  const T0 = Date.UTC(2026, 2, 7, 23, 0, 0) / 1000; // the newest clip's modification time

  function libraryClip(fields) {
    const id = fields.id;
    return {
      id,
      file_name: id,
      title: fields.title ?? id.replace(/\.mp4$/i, ""),
      auto_named: false,
      kind: fields.kind ?? "clip",
      game: fields.game ?? null,
      recorded: null,
      modified: fields.modified ?? T0,
      bytes: fields.bytes ?? 50 * 1024 * 1024,
      duration_ms: fields.duration_ms ?? 30_000,
      width: 1920,
      height: 1080,
      fps: 60,
      audio_tracks: 2,
      readable: fields.readable ?? true,
      favorite: fields.favorite ?? false,
      collections: fields.collections ?? [],
      thumb: fields.thumb ?? null,
      thumb_key: fields.thumb_key ?? "00000000000000aa",
      markers: fields.markers ?? [],
    };
  }

  // n plain clips, one every 8 hours back from T0, named by `name(i)`.
  function manyClips(n, name = (i) => `clip ${String(i).padStart(5, "0")}.mp4`, extra = () => ({})) {
    return Array.from({ length: n }, (_, i) =>
      libraryClip({ id: name(i), modified: T0 - i * 8 * 3600, thumb_key: i.toString(16).padStart(16, "0"), ...extra(i) }),
    );
  }

  function listing(clips, collections = [], more = {}) {
    const withCols = clips.map((c) => ({ ...c, collections: collections.filter((k) => k.clips.includes(c.id)).map((k) => k.id) }));
    return { dir: "D:\\Clips", clips: withCols, collections, stamp: "0000000000000001", scan: null, ...more };
  }

  function collection(id, name, clips) {
    return { id, name, clips, created: T0, updated: T0 };
  }

  return { T0, libraryClip, manyClips, listing, collection };
}

export const { T0, libraryClip, manyClips, listing, collection } = clipKit();

// The source of a function that makes, inside the page, `listing(manyClips(n, undefined, extra))`
// (for the fake host's `made` answers); `extra` must not use anything from outside itself.
export function madeInPage(n, extra = () => ({})) {
  return `() => { const kit = (${clipKit.toString()})(); return kit.listing(kit.manyClips(${Number(n)}, undefined, ${extra.toString()})); }`;
}
