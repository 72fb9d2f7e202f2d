// The window's host object as the pages see it, for Chromium: canned answers per command, a
// log of every call (with the calling script's stack), events the test emits, and the window
// commands recorded like any other call. Injected before any page script.

// The settings record the fake core keeps; two keys differ from the defaults so that a write
// that loses them shows.
export const STORED_SETTINGS = JSON.parse(
  '{"version":3,"general":{"autostart":true},"buffer":{"enabled":true,"always":false,"seconds":60,"keep_after_seconds":0,"location":"ram","max_ram_mib":512},"video":{"capture":"game_window","capture_backend":"auto","monitor":null,"profile":"balanced","resolution":"1080p","fps":60,"bitrate_kbps":12345,"max_bitrate_kbps":30000,"encoder":"auto","keyframe_interval_secs":1,"gpu_priority":"normal","capture_rate":"target"},"audio":{"system_audio":true,"game_audio_only":false,"microphone":true,"microphone_device":null,"separate_tracks":false,"bitrate_kbps":160,"system_volume":100,"microphone_volume":100},"hotkeys":{"save_clip":"Alt+F10","toggle_recording":"Alt+F9","mark_moment":"Alt+M"},"games":{"auto_buffer_on_game":true,"detect_fullscreen":true,"custom":[],"disabled":[],"stop_after_seconds":10},"storage":{"clips_dir":"D:\\\\Clips","cleanup":{"mode":"above_gb","value":200},"export_while_gaming":false},"updates":{"auto":true},"discord":{"presence":true},"ui":{"theme":"dark","language":"en","reduce_effects":false,"welcome_done":true},"overlay":{"enabled":true,"sound":true,"corner":"top-center"}}',
);

export const IDLE_STATUS = { state: "idle", game: null, recording_seconds: 0, buffer_target_seconds: 60 };

export const UPDATE_IDLE = {
  enabled: true, current: "1.1.0", channel: "stable", auto: true, state: "idle", latest: null, notes: null,
  pct: 0, checked_at: null, no_release: false, error: null, key: "production",
};

// config.answers: command → the JSON text of { ok: value } or { err: text }, parsed afresh for
// every answer as the window's transport parses the text of its answers. made: command → a
// function making the value of its first answer inside the page (see fakeHostScript).
// get_settings and set_settings keep a stored record (config.settings). config.mediaBase and
// config.thumbBase replace the host's prefixes of clip and thumbnail addresses.
function install(config, made) {
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const answers = { ...config.answers };
  let stored = clone(config.settings);
  // A made answer's text is kept in the tab's session storage, so that later navigations only
  // parse it, as the window's page parses the text of an answer.
  const madeText = (name) => {
    const key = `fake-host:${name}:${made[name]}`;
    let text = sessionStorage.getItem(key);
    if (text === null) {
      text = JSON.stringify({ ok: made[name]() });
      try {
        sessionStorage.setItem(key, text);
      } catch {
        // Too large to keep: made again next time.
      }
    }
    return text;
  };
  const log = [];
  const listeners = new Map();
  const held = new Map(); // command → answers waiting for the test to release them
  const answer = (name, args) => {
    if (name === "get_settings") return { ok: clone(stored) };
    if (name === "set_settings" && !answers.set_settings) {
      stored = clone(args.settings);
      return { ok: [clone(stored), []] };
    }
    if (!(name in answers) && made[name]) answers[name] = madeText(name);
    return name in answers ? JSON.parse(answers[name]) : { ok: null };
  };
  window.__NURVO_HOST__ = {
    mediaBase: config.mediaBase ?? "nurvo://localhost/clip/",
    thumbBase: config.thumbBase ?? "nurvo://localhost/thumb/",
    invoke(name, args, headers) {
      const body = args instanceof Uint8Array ? { bytes: args.length } : clone(args ?? {});
      log.push({ name, args: body, headers: clone(headers ?? null), stack: new Error().stack ?? "" });
      if (held.has(name)) {
        return new Promise((resolve, reject) => held.get(name).push({ resolve, reject }));
      }
      const reply = answer(name, body);
      // Answers arrive a few turns later, as from a real transport.
      return Promise.resolve()
        .then(() => undefined)
        .then(() => ("err" in reply ? Promise.reject(reply.err) : reply.ok));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
  };
  window.__FAKE_HOST__ = {
    log,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload: clone(payload) });
    },
    setAnswer(name, reply) {
      answers[name] = JSON.stringify(reply);
    },
    // From now on calls of `name` wait until release(name, reply) answers the oldest of them.
    hold(name) {
      if (!held.has(name)) held.set(name, []);
    },
    release(name, reply) {
      const waiting = held.get(name)?.shift();
      if (!waiting) return false;
      if ("err" in reply) waiting.reject(reply.err);
      else waiting.resolve(clone(reply.ok));
      return true;
    },
    waiting: (name) => held.get(name)?.length ?? 0,
    stored: () => clone(stored),
    listening: () => [...listeners.keys()],
  };
}

// config.made: command → the source of a self-contained function whose value answers it (see
// madeInPage in support/clips.js). Such an answer is made inside the page when first asked for:
// a listing of thousands of clips carried in this script instead would cost every navigation
// far more than the window's page ever pays for one.
export function fakeHostScript(config = {}) {
  const made = config.made ?? {};
  const answers = {
    status: { ok: IDLE_STATUS },
    crash_pending: { ok: [] },
    update_status: { ok: UPDATE_IDLE },
    account_blocker: { ok: "disabled" },
    library_list: { ok: { dir: "D:\\Clips", clips: [], collections: [], stamp: "0000000000000001", scan: null } },
    library_stamp: { ok: "0000000000000001" },
    audio_devices: { ok: [] },
    monitors: { ok: [] },
    running_apps: { ok: [] },
    ...(config.answers ?? {}),
  };
  const full = {
    mediaBase: config.mediaBase,
    thumbBase: config.thumbBase,
    settings: config.settings ?? STORED_SETTINGS,
    answers: Object.fromEntries(
      Object.entries(answers)
        .filter(([name]) => !(name in made))
        .map(([name, reply]) => [name, JSON.stringify(reply)]),
    ),
  };
  const makers = Object.entries(made).map(([name, source]) => `${JSON.stringify(name)}: (${source})`);
  return `(${install.toString()})(${JSON.stringify(full)}, {${makers.join(", ")}});`;
}
