#!/usr/bin/env python3
"""A thumbnail key written independently: 64-bit FNV-1a over the clip's size (8 bytes, little
endian), 0xFF, its last-write time in whole milliseconds since 1970 (8 bytes, little endian; 0
before 1970), 0xFF; 16 lower-case hexadecimal digits.
Usage: thumb_key.py FILE [SECONDS_SINCE_1970]: with a time, the file's times are set to it first."""

import os
import sys


def fnv1a(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value ^= byte
        value = (value * 0x100000001B3) % (1 << 64)
    return value


def key(size, milliseconds):
    data = size.to_bytes(8, "little") + b"\xff" + max(milliseconds, 0).to_bytes(8, "little") + b"\xff"
    return f"{fnv1a(data):016x}"


if __name__ == "__main__":
    path = sys.argv[1]
    if len(sys.argv) > 2:
        seconds = int(sys.argv[2])
        os.utime(path, ns=(seconds * 1_000_000_000, seconds * 1_000_000_000))
    info = os.stat(path)
    print(key(info.st_size, info.st_mtime_ns // 1_000_000))
    assert key(1_048_576, 1_700_000_000_000) == "697ac3f26dc59473"
    assert key(0, 0) == "163febc97b34adc3"
