#!/usr/bin/env python3
"""Checks a library.json as an outside reader sees it: valid JSON, no key twice in any object,
keys in the fixed order, ids in ascending byte order. Prints "ok" or the first problem."""
import json
import sys

TOP = ["version", "favorites", "collections", "next_collection", "index", "markers"]
ENTRY = ["bytes", "modified_ms", "duration_ms", "width", "height", "fps", "audio_tracks",
         "game", "kind", "recorded", "readable"]
COLLECTION = ["id", "name", "clips", "created", "updated"]


class Problem(Exception):
    pass


def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise Problem(f"duplicate key in {keys}")
    return ("__object__", items)


def plain(value):
    if isinstance(value, tuple) and value[0] == "__object__":
        return {k: plain(v) for k, v in value[1]}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def keys_of(value):
    return [k for k, _ in value[1]]


def by_bytes(ids):
    return sorted(ids, key=lambda s: s.encode("utf-8"))


def check(text):
    root = json.loads(text, object_pairs_hook=pairs)
    top = keys_of(root)
    if top != TOP[: len(top)] or len(top) < 5:
        raise Problem(f"top-level keys {top}")
    fields = dict(root[1])
    favorites = fields["favorites"]
    if favorites != by_bytes(set(favorites)):
        raise Problem("favorites not unique in byte order")
    for collection in fields["collections"]:
        if keys_of(collection) != COLLECTION:
            raise Problem(f"collection keys {keys_of(collection)}")
    index = fields["index"]
    if keys_of(index) != by_bytes(keys_of(index)):
        raise Problem("index ids not in byte order")
    for _, entry in index[1]:
        if keys_of(entry) != ENTRY:
            raise Problem(f"entry keys {keys_of(entry)}")
    if "markers" in fields:
        markers = fields["markers"]
        if not markers[1]:
            raise Problem("empty markers key")
        if keys_of(markers) != by_bytes(keys_of(markers)):
            raise Problem("marker ids not in byte order")
        for _, times in markers[1]:
            if times != sorted(times):
                raise Problem("markers not ascending")
    plain(root)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    try:
        check(text)
    except (Problem, ValueError) as e:
        print(e)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
