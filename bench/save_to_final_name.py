"""Hotkey -> the clip under its final name, against a plain copy and rename of the same bytes on
the same disk. The recorder runs on a private desktop with a 1920x1080 game window of noise (a
picture no encoder can shrink) at 60 fps and 20 Mbit/s, until its buffer holds 60 s; then
Alt+F10 is pressed a few times (buffer.seconds 60, keep_after_seconds 0). Each press is timed
from the instant before the key is sent to the instant the final name is listed (the folder is
polled every half millisecond). After each press the same clip is copied (copy_file_range, as cp
does) to a temporary name in the same folder and renamed: the floor. A durable copy (the copy,
fsync, rename, fsync of the folder) is timed beside it for reference.

One more press runs under strace (attached to the running recorder, so each traced call costs a
little more) and gives the breakdown: the press to the creation of the part file (the hotkey, the waits for the
picture and the sound, the range copy and the clip's layout), the writes, the forcing to disk,
the folder flushes and the rename.

The ratio comes first: median hotkey -> final name over the median floor, "MISSED" above 3x.

usage: save_to_final_name.py SOURCE_DIR TEST_WINDOW PRODUCT PROGRAM [PEER_PROGRAM] [--presses N]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

GOAL = 3.0
CONFIG = """version = 3

[buffer]
seconds = 60
keep_after_seconds = 0

[video]
resolution = "native"
fps = 60
bitrate_kbps = 20000
max_bitrate_kbps = 20000
keyframe_interval_secs = 1

[overlay]
enabled = false
sound = false

[updates]
auto = false
"""


def copy_floor(path, durable):
    folder = os.path.dirname(path)
    temporary = os.path.join(folder, "floor.tmp")
    final = os.path.join(folder, "floor.bin")
    started = time.monotonic()
    with open(path, "rb") as source, open(temporary, "wb") as target:
        size = os.fstat(source.fileno()).st_size
        copied = 0
        while copied < size:
            copied += os.copy_file_range(source.fileno(), target.fileno(), size - copied)
        if durable:
            os.fsync(target.fileno())
    os.rename(temporary, final)
    if durable:
        handle = os.open(folder, os.O_RDONLY)
        os.fsync(handle)
        os.close(handle)
    took = (time.monotonic() - started) * 1000
    os.remove(final)
    return took


def breakdown(trace_path, pressed_wall):
    """Phases in ms from the strace log of one save (wall-clock times, -ttt)."""
    calls = []
    for line in open(trace_path, errors="replace"):
        match = re.match(r"(?:\[pid\s+\d+\]\s+|\d+\s+)?(\d+\.\d+) (\w+)\((.*)\) += (-?\d+).*<([\d.]+)>",
                         line)
        if match:
            calls.append((float(match.group(1)), match.group(2), match.group(3),
                          int(match.group(4)), float(match.group(5))))
    part_fd = None
    phases = {"press to part file": 0.0, "writes": 0.0, "file sync": 0.0,
              "folder syncs": 0.0, "rename": 0.0, "other file calls": 0.0}
    opened = renamed = None
    write_calls = 0
    dir_fds = set()
    for at, name, arguments, result, took in calls:
        if name == "openat" and ".mp4.part" in arguments and "O_CREAT" in arguments:
            part_fd, opened = result, at
            continue
        if part_fd is None or renamed is not None:
            if name == "openat" and "O_DIRECTORY" in arguments and part_fd is not None:
                dir_fds.add(result)
            continue
        fd = arguments.split(",")[0].strip()
        if name == "openat" and "O_DIRECTORY" in arguments:
            dir_fds.add(result)
        elif name in ("write", "pwrite64", "writev") and fd == str(part_fd):
            phases["writes"] += took * 1000
            write_calls += 1
        elif name in ("fsync", "fdatasync") and fd == str(part_fd):
            phases["file sync"] += took * 1000
        elif name in ("fsync", "fdatasync") and result == 0 and fd.isdigit() and int(fd) in dir_fds:
            phases["folder syncs"] += took * 1000
        elif name.startswith("rename") and ".mp4.part" in arguments:
            phases["rename"] += took * 1000
            renamed = at + took
        elif name == "sync_file_range" and fd == str(part_fd):
            phases["other file calls"] += took * 1000
    # The folder flush after the rename belongs to the save too, but comes after the name.
    for at, name, arguments, result, took in calls:
        if renamed is not None and at >= renamed and name in ("fsync", "fdatasync"):
            fd = arguments.split(",")[0].strip()
            if fd.isdigit() and int(fd) in dir_fds:
                phases["folder sync after the name"] = took * 1000
                break
    if opened is None or renamed is None:
        return None
    phases["press to part file"] = (opened - pressed_wall) * 1000
    phases["press to final name (traced)"] = (renamed - pressed_wall) * 1000
    phases["write calls"] = write_calls
    return phases


def measure(program, args):
    sys.path[:0] = [os.path.join(args.source, "shell", "tests"),
                    os.path.join(args.source, "shell", "webview", "tests")]
    from private_desktop import Desktop, wait_for  # noqa: E402

    desktop = Desktop("nurvo-save-speed-")
    env = desktop.env
    result = {"saves": [], "floors": [], "durable": [], "bytes": 0, "phases": None}
    try:
        desktop.start_display_without_shortcuts("1920x1080x24")
        desktop.start_sound(args.source, tone=True)
        data_dir = os.path.join(env["XDG_DATA_HOME"], args.product)
        os.makedirs(data_dir)
        with open(os.path.join(data_dir, "config.toml"), "w") as config:
            config.write(CONFIG)

        def nurvo(*words):
            done = subprocess.run([program, *words], env=env, capture_output=True, text=True,
                                  timeout=60)
            return done.returncode, done.stdout

        def status():
            code, out = nurvo("status", "--json")
            return json.loads(out) if code == 0 else {}

        recorder = desktop.start("recorder", [program, "--tray"])
        if not wait_for(lambda: nurvo("ping")[0] == 0, 30):
            raise RuntimeError("the recorder does not answer ping")
        game_exe = os.path.join(desktop.work, "cs2.exe")
        shutil.copy(args.test_window, game_exe)
        game = desktop.start("game", [game_exe, "--title", "Counter-Strike 2", "--size",
                                      "1920x1080", "--noise"],
                             quiet=False, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        window = game.stdout.readline().strip()
        if not wait_for(lambda: status().get("buffered_seconds", 0) >= 60, 240):
            raise RuntimeError(f"the recorder does not buffer 60 s ({status()})")
        clips_dir = status().get("clips_dir", "")
        os.makedirs(clips_dir, exist_ok=True)
        keys = desktop.start("xdotool", ["xdotool", "-"], quiet=False, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env, timeout=30)

        def press():
            before = set(os.listdir(clips_dir))
            pressed, pressed_wall = time.monotonic(), time.time()
            keys.stdin.write("key alt+F10\n")
            keys.stdin.flush()
            deadline = pressed + 30
            while time.monotonic() < deadline:
                new = [n for n in os.listdir(clips_dir)
                       if n not in before and n.endswith(".mp4")]
                if new:
                    return (time.monotonic() - pressed) * 1000, os.path.join(clips_dir, new[0]), \
                        pressed_wall
                time.sleep(0.0005)
            return None, None, pressed_wall

        for _ in range(args.presses):
            time.sleep(3)
            took, path, _ = press()
            if took is None:
                continue
            time.sleep(1)  # the save's last steps after the name
            result["saves"].append(took)
            result["bytes"] = os.path.getsize(path)
            result["floors"].append(copy_floor(path, durable=False))
            result["durable"].append(copy_floor(path, durable=True))
            os.remove(path)

        trace = os.path.join(desktop.work, "save.strace")
        tracer = subprocess.Popen(["strace", "-f", "-ttt", "-T", "-o", trace,
                                   "-e", "trace=openat,write,pwrite64,writev,fsync,fdatasync,"
                                   "rename,renameat,renameat2,sync_file_range",
                                   "-p", str(recorder.pid)],
                                  stderr=subprocess.DEVNULL)
        time.sleep(2)
        _, path, pressed_wall = press()
        time.sleep(1)
        tracer.terminate()
        tracer.wait(timeout=30)
        if path:
            result["phases"] = breakdown(trace, pressed_wall)
        game.stdin.close()
        keys.stdin.close()
        nurvo("quit")
        log = os.path.join(data_dir, "logs", "nurvo.log")
        if os.path.exists(log):
            result["timings"] = [line.split(" ms; waits: ", 1)[1]
                                 for line in open(log, errors="replace").read().splitlines()
                                 if "clip saved: " in line and " ms; waits: " in line]
    finally:
        desktop.stop_all()
        desktop.finish()
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("test_window")
    parser.add_argument("product")
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--presses", type=int, default=5)
    args = parser.parse_args()
    results = [(program, measure(program, args)) for program in args.programs]
    load = os.getloadavg()[0]
    first = results[0][1]
    if not first["saves"]:
        print("hotkey -> final name: no clip saved MISSED")
        return 1
    ratio = statistics.median(first["saves"]) / statistics.median(first["floors"])
    print(f"hotkey -> final name / copy and rename: {ratio:.1f}x"
          f"{' MISSED' if ratio > GOAL else ''} (goal at most {GOAL:.0f}x)")
    print(f"60 s clips at 1080p60, 20 Mbit/s, on {os.path.realpath(results[0][0])}'s disk, "
          f"load {load:.1f}")
    for program, r in results:
        if not r["saves"]:
            print(f"  {program}: no clip saved")
            continue
        save, floor = statistics.median(r["saves"]), statistics.median(r["floors"])
        print(f"  {program}: hotkey -> final name median {save:.0f} ms "
              f"({min(r['saves']):.0f}-{max(r['saves']):.0f}); copy and rename {floor:.0f} ms "
              f"({save / floor:.1f}x); durable copy {statistics.median(r['durable']):.0f} ms; "
              f"{r['bytes'] / 1e6:.0f} MB")
        for timing in r.get("timings", []):
            print(f"    recorder's log: {timing}")
        if r["phases"]:
            print("    breakdown of one traced save (ms): " +
                  ", ".join(f"{k} {v:.0f}" if isinstance(v, float) else f"{k} {v}"
                            for k, v in r["phases"].items()))
    return 1 if ratio > GOAL else 0


if __name__ == "__main__":
    sys.exit(main())
