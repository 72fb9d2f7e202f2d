#!/usr/bin/env python3
"""Checks the member order of page-command answers with Python's own JSON reader.

Each line of the file given is "<record kind>\t<JSON answer>"; the answer is one record or an
array of records of that kind. Prints "ok", or one line per answer whose members are out of
order, and exits 1 then."""
import json
import sys

EXPECTED = {
    "status": ["version", "protocol", "platform", "buffering", "buffered_seconds", "buffer_bytes",
               "buffer_target_seconds", "encoder", "video", "state", "detected",
               "recording_seconds", "capture", "games_known", "games_db_version", "audio_tracks",
               "audio", "clips_dir", "game", "last_error", "hotkeys", "problem"],
    "clip": ["path", "file_name", "bytes", "duration_ms", "modified", "width", "height"],
    "audio_device": ["id", "name", "is_default", "is_default_communications"],
    "monitor": ["id", "width", "height", "x", "y", "primary", "refresh_hz"],
    "window": ["hwnd", "exe", "title", "fullscreen", "maximized", "monitor"],
}


def keys_in_order(pairs):
    return [key for key, _ in pairs]


def main(path):
    failures = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            kind, text = line.rstrip("\n").split("\t", 1)
            answer = json.loads(text, object_pairs_hook=keys_in_order)
            # A record comes back as its list of keys, an array of records as a list of those.
            records = answer if answer and isinstance(answer[0], list) else [answer]
            for keys in records:
                if keys != EXPECTED[kind]:
                    failures.append(f"{kind}: {keys}")
    print("\n".join(failures) if failures else "ok", end="")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
