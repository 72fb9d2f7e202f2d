#!/usr/bin/env python3
"""The mascot's ten sprite strips: PNG files 60 px high whose widths hold their frames of 80 px
(idle 6, saved 7, tap 9, sleep 4, antennas 6) in both themes, read with struct; and the committed
files are what scripts/tools/mascot-sprites draws."""
import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
SPRITES = ROOT / "ui" / "assets" / "mascot" / "sprites"
WIDTHS = {"idle": 480, "saved": 560, "tap": 720, "sleep": 320, "antennas": 480}


def size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG")
    return struct.unpack(">II", data[16:24])


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, str(ROOT / "scripts" / "tools" / "mascot-sprites"), tmp], check=True)
        for theme in ("dark", "light"):
            for pose, width in WIDTHS.items():
                committed = (SPRITES / theme / f"{pose}.png").read_bytes()
                if size(committed) != (width, 60):
                    failures.append(f"{theme}/{pose}.png is {size(committed)}, not ({width}, 60)")
                if (pathlib.Path(tmp) / theme / f"{pose}.png").read_bytes() != committed:
                    failures.append(f"{theme}/{pose}.png differs from the generator's drawing")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
