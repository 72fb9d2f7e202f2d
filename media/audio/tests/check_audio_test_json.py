#!/usr/bin/env python3
"""Reads the audio test's JSON report with Python's json module and prints what it holds, one
line per value in document order: "PATH TYPE VALUE". Objects keep their key order (and a
repeated key fails); floats are shown as the bits of the 32-bit float they read back to.

usage: check_audio_test_json.py FILE
"""
import json
import struct
import sys


class Object(list):
    """An object's members as (key, value) pairs, in document order."""


def pairs(items):
    keys = [key for key, _ in items]
    if len(keys) != len(set(keys)):
        print("FAIL: repeated key in", keys)
        sys.exit(1)
    return Object(items)


def show(path, value):
    if isinstance(value, Object):
        print(path or "$", "object", ",".join(key for key, _ in value))
        for key, item in value:
            show("%s.%s" % (path, key) if path else key, item)
    elif isinstance(value, list):
        print(path, "array", len(value))
        for index, item in enumerate(value):
            show("%s[%d]" % (path, index), item)
    elif value is None:
        print(path, "null")
    elif isinstance(value, bool):
        print(path, "bool", "true" if value else "false")
    elif isinstance(value, int):
        print(path, "int", value)
    elif isinstance(value, float):
        print(path, "f32", "%08x" % struct.unpack("<I", struct.pack("<f", value))[0])
    else:
        print(path, "str", value)


with open(sys.argv[1], encoding="utf-8") as file:
    show("", json.load(file, object_pairs_hook=pairs))
