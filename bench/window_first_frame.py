#!/usr/bin/env python3
"""The window's first opening on a loaded machine: how soon the user sees a window, and how soon
the page in it, for two builds of the program side by side (say, before and after a change).

Each round starts one program afresh in the background (an empty clips folder), starts a CPU
hog of busy shell loops (16 by default, kept by the machine on the cores this run may use),
asks the program for its window over the pipe, and stamps:

- mapped: the X server's report that a window at least 900 px wide was mapped at the top level;
- first frame: the first look (XGetImage of the root window every 20 ms) at which the window's
  top bar (its top 40 rows) holds at least 40 pixels brighter than the window's colour by 48 or
  more in a channel, as the page's title and buttons are and the empty window is not;
- ui_ready: the log's stamp of the page's call "ui_ready" (sent after its first frame).

The hog is stopped by its pids, the window closed and the program quit before the next round;
rounds alternate which program goes first.

usage: window_first_frame.py PRODUCT PROGRAM_A PROGRAM_B [--rounds N] [--hog N]
  e.g. bench/window_first_frame.py Nurvo /tmp/before/nurvo build/linux/nurvo
"""
import argparse
import calendar
import ctypes
import json
import os
import queue
import re
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "shell", "tests"),
                os.path.join(HERE, "..", "shell", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402
from window_open_vs_webkit import show_window  # noqa: E402
from x11_state import X, WindowAttributes  # noqa: E402
from x11_watch import MapWatch, request_close  # noqa: E402

X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X.XDestroyImage.argtypes = [ctypes.c_void_p]
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
BAR_ROWS = 40

UI_READY = re.compile(r"^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z DEBUG .*page call "
                      r"\"ui_ready\"", re.M)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def bright_pixels(display, box, background):
    """How many pixels of the screen's `box` (x, y, w, h) are brighter than `background`
    (r, g, b) by 48 or more in a channel (32-bit pixels, BGRX)."""
    x, y, w, h = box
    image = X.XGetImage(display, X.XDefaultRootWindow(display), x, y, w, h, ALL_PLANES, Z_PIXMAP)
    if not image:
        return 0
    try:
        header = XImage.from_address(image)
        data = ctypes.string_at(header.data, header.bytes_per_line * h)
    finally:
        X.XDestroyImage(image)
    count = 0
    for row in range(h):
        line = data[row * header.bytes_per_line: row * header.bytes_per_line + 4 * w]
        for at in range(0, len(line), 4):
            b, g, r = line[at], line[at + 1], line[at + 2]
            if (r - background[0] >= 48 or g - background[1] >= 48
                    or b - background[2] >= 48):
                count += 1
    return count


def stamp_ms(match):
    *fields, millis = (int(g) for g in match.groups())
    return calendar.timegm(tuple(fields)) * 1000 + millis


def start_hog(desktop, threads):
    return [desktop.start("hog", ["sh", "-c", "while :; do :; done"]) for _ in range(threads)]


def stop_hog(hog):
    for process in hog:
        process.kill()
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("product")
    parser.add_argument("programs", nargs=2)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--hog", type=int, default=16)
    options = parser.parse_args()

    desktop = Desktop("nurvo-bench-first-frame-")
    clips = tempfile.mkdtemp(prefix="clips-", dir=desktop.work)
    config = (f"version = 3\n\n[storage]\nclips_dir = {json.dumps(clips)}\n\n[audio]\n"
              "system_audio = false\nmicrophone = false\n\n[updates]\nauto = false\n\n"
              "[ui]\ntheme = \"dark\"\nwelcome_done = true\n")
    background = (0x0A, 0x0A, 0x0A)  # the dark theme's window colour
    results = {program: {"mapped": [], "frame": [], "ui_ready": []} for program in options.programs}
    watch = looker = None
    try:
        desktop.start_display()
        display = desktop.env["DISPLAY"]
        watch = MapWatch(display)
        looker = X.XOpenDisplay(display.encode())

        def round_of(path):
            program = Program(desktop, path, options.product)
            program.write_config(config)
            log_file = os.path.join(program.data_dir, "logs", "nurvo.log")
            if os.path.exists(log_file):
                os.remove(log_file)
            started = desktop.start("nurvo", [path, "--background", "--verbose"])
            if not wait_for(lambda: program.run("ping")[0] == 0, 30) or not program.socket():
                sys.exit(f"{path} did not start")
            time.sleep(1)
            hog = start_hog(desktop, options.hog)
            try:
                time.sleep(0.5)
                watch.drain()
                begun = time.monotonic()
                wall = time.time()
                show_window(program.socket())
                mapped = frame = None
                deadline = begun + 30
                others = []  # narrower windows mapped meanwhile, for a look after a miss
                while mapped is None and time.monotonic() < deadline:
                    try:
                        stamp, window, width = watch.events.get(timeout=0.5)
                    except queue.Empty:
                        continue
                    if width >= 900:
                        mapped = stamp
                    else:
                        others.append(width)
                if mapped is None:
                    print(f"note: no wide window mapped in 30 s from {path} (others: {others})",
                          flush=True)
                if mapped is not None:
                    attributes = WindowAttributes()
                    X.XGetWindowAttributes(looker, window, ctypes.byref(attributes))
                    box = (attributes.x, attributes.y, attributes.width, BAR_ROWS)
                    while time.monotonic() < deadline:
                        looked = time.monotonic()
                        if bright_pixels(looker, box, background) >= 40:
                            frame = looked
                            break
                        time.sleep(0.02)
                ready = wait_for(lambda: UI_READY.search(program.log_text()), 30)
            finally:
                stop_hog(hog)
            record = results[path]
            record["mapped"].append(None if mapped is None else (mapped - begun) * 1000)
            record["frame"].append(None if frame is None else (frame - begun) * 1000)
            record["ui_ready"].append(None if not ready else stamp_ms(ready) - wall * 1000)
            window = wait_for(program.main_window, 5)
            if window:
                request_close(display, int(window, 0))
                wait_for(lambda: program.main_window() is None, 10)
            program.quit()
            started.wait(10)

        load_before = os.getloadavg()
        for round_ in range(options.rounds):
            order = options.programs if round_ % 2 == 0 else list(reversed(options.programs))
            for path in order:
                round_of(path)
                time.sleep(2)
        load_after = os.getloadavg()

        def median(values):
            known = [v for v in values if v is not None]
            return statistics.median(known) if known else float("nan")

        a, b = options.programs
        print(f"first open under a hog of {options.hog} busy loops, median of {options.rounds} "
              f"interleaved rounds (ms from the request):")
        for what in ("mapped", "frame", "ui_ready"):
            ratio = median(results[b][what]) / median(results[a][what])
            print(f"  {what:9s} ratio B/A {ratio:.2f}x")
        for label, path in (("A", a), ("B", b)):
            print(f"  {label} {path}")
            for what in ("mapped", "frame", "ui_ready"):
                spread = [None if v is None else round(v) for v in results[path][what]]
                print(f"    {what:9s} {median(results[path][what]):8.0f}  {spread}")
        print(f"  load average before {load_before[0]:.2f}, after {load_after[0]:.2f} "
              f"({len(os.sched_getaffinity(0))} cores usable)")
    finally:
        if looker:
            X.XCloseDisplay(looker)
        if watch:
            watch.stop()
        desktop.finish()


if __name__ == "__main__":
    main()
