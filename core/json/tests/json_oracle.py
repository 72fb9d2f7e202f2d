"""Checks JSON texts written by our writers against Python's json module.

Usage: json_oracle.py (tree|settings) COMPACT_FILE PRETTY_FILE

COMPACT_FILE holds one compact text per line; PRETTY_FILE the pretty texts of the same values,
separated by NUL bytes. Each compact text must equal json.dumps(value, separators=(",", ":"),
ensure_ascii=False) and each pretty text json.dumps(value, indent=2, ensure_ascii=False). In
settings mode every text must also have the settings record's keys in their order.
"""

import json
import sys

SECTIONS = {
    "version": None,
    "general": ["autostart"],
    "buffer": ["enabled", "always", "seconds", "keep_after_seconds", "location", "max_ram_mib"],
    "video": ["capture", "capture_backend", "monitor", "profile", "resolution", "fps",
              "bitrate_kbps", "max_bitrate_kbps", "encoder", "keyframe_interval_secs",
              "gpu_priority", "capture_rate"],
    "audio": ["system_audio", "game_audio_only", "microphone", "microphone_device",
              "separate_tracks", "bitrate_kbps", "system_volume", "microphone_volume"],
    "hotkeys": ["save_clip", "toggle_recording", "mark_moment"],
    "games": ["auto_buffer_on_game", "detect_fullscreen", "custom", "disabled",
              "stop_after_seconds"],
    "storage": ["clips_dir", "cleanup", "export_while_gaming"],
    "updates": ["auto"],
    "discord": ["presence"],
    "ui": ["theme", "language", "reduce_effects", "welcome_done"],
    "overlay": ["enabled", "sound", "corner"],
}
U32 = range(0, 2**32)


def no_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"repeated key in {keys}")
    return dict(pairs)


def check_settings(value):
    assert list(value) == list(SECTIONS), list(value)
    assert type(value["version"]) is int and value["version"] in U32
    for name, keys in SECTIONS.items():
        if keys is not None:
            assert list(value[name]) == keys, (name, list(value[name]))
    for game in value["games"]["custom"]:
        assert list(game) == ["name", "exe"], game
        assert all(type(text) is str for text in game.values())
    assert all(type(text) is str for text in value["games"]["disabled"])
    cleanup = value["storage"]["cleanup"]
    if cleanup["mode"] == "never":
        assert list(cleanup) == ["mode"], cleanup
    else:
        assert cleanup["mode"] in ("older_than_days", "above_gb"), cleanup
        assert list(cleanup) == ["mode", "value"], cleanup
        assert type(cleanup["value"]) is int and cleanup["value"] in U32
    for section, key in (("video", "monitor"), ("audio", "microphone_device"),
                         ("storage", "clips_dir")):
        assert value[section][key] is None or type(value[section][key]) is str


def main():
    mode, compact_path, pretty_path = sys.argv[1:4]
    with open(compact_path, "rb") as file:
        compact_texts = file.read().decode("utf-8").split("\n")[:-1]
    with open(pretty_path, "rb") as file:
        pretty_texts = file.read().decode("utf-8").split("\0")[:-1]
    if len(compact_texts) != len(pretty_texts):
        print(f"{len(compact_texts)} compact texts but {len(pretty_texts)} pretty ones")
        return 1
    for index, (compact, pretty) in enumerate(zip(compact_texts, pretty_texts)):
        value = json.loads(compact, object_pairs_hook=no_duplicates)
        expected_compact = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
        expected_pretty = json.dumps(value, indent=2, ensure_ascii=False)
        if compact != expected_compact:
            print(f"text {index}: compact differs\n ours:   {compact!r}\n python: {expected_compact!r}")
            return 1
        if pretty != expected_pretty:
            print(f"text {index}: pretty differs\n ours:   {pretty!r}\n python: {expected_pretty!r}")
            return 1
        if json.loads(pretty) != value:
            print(f"text {index}: the pretty text holds another value")
            return 1
        if mode == "settings":
            try:
                check_settings(value)
            except AssertionError as error:
                print(f"text {index}: not a settings record: {error}")
                return 1
    print(f"ok {len(compact_texts)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
