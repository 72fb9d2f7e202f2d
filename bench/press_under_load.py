"""Press -> last frame of the clip with the encoder held behind: the recorder runs pinned to two
cores (taskset) beside busy loops pinned to the same two cores, on a private 1920x1080 desktop.
The game window (640x360) shows a frame counter (the 1/60 s ticks of CLOCK_MONOTONIC as 20 black
and white columns); beside it a window of noise (960x540 unless --noise says) makes the picture
costly to encode: a larger one, or more busy loops, holds the encoder behind the capture. The
recorder captures the game's monitor. Alt+F10 is pressed at known ticks; the last frame of each
saved clip, cropped to the game window and decoded by ffmpeg, shows the tick it was captured at.
Settings: native size at 60 fps, buffer.keep_after_seconds 0, so each clip should end at its
press.

Each program given is measured in turn on a desktop of its own (the first is the one under test,
a second one, for example main's build, is its peer), --rounds times, the order alternating from
round to round so that both meet the same changes of the machine's load. The summary comes
first: median and worst press -> last frame in ms (positive: the clip ends before the press),
against the goal of at most 50 ms either way, "MISSED" when the worst misses it; then press ->
the clip's final name (most of it the save's wait for the encoder), the number of different
pictures in each clip's last second (what the encoder managed: repeats do not count), and the
recorder's log lines about the encoder falling behind.

usage: press_under_load.py SOURCE_DIR TEST_WINDOW PRODUCT PROGRAM [PEER_PROGRAM]
       [--presses N] [--cores A,B] [--hogs N] [--noise WxH] [--rounds N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
import random

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 60
BITS = 20
GOAL_MS = 50
CONFIG = f"""version = 3

[buffer]
seconds = 5
keep_after_seconds = 0

[video]
capture = "monitor"
resolution = "native"
fps = {RATE}
bitrate_kbps = 12000
max_bitrate_kbps = 16000
keyframe_interval_secs = 1

[overlay]
enabled = false
sound = false

[updates]
auto = false
"""


def counters_of_last_second(path, area):
    """The counters shown by the clip's frames of its last second in `area` (x, y, width,
    height), in order: see shell/tests/press_moment.py."""
    x, y, width, height = area
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-sseof", "-1", "-i", path, "-an",
                          "-vf", f"crop={width - 8}:{height - 8}:{x + 4}:{y + 4},"
                          f"scale={BITS}:1:flags=area", "-pix_fmt", "gray", "-f", "rawvideo",
                          "-"], capture_output=True).stdout
    return [sum(1 << (BITS - 1 - bit) for bit, level in enumerate(raw[at:at + BITS])
                if level >= 128)
            for at in range(0, len(raw) - BITS + 1, BITS)]


def measure(program, args, source, test_window, product):
    """Press -> last frame lags and press -> final name times in ms of one program, and the
    recorder's log tail."""
    sys.path[:0] = [os.path.join(source, "shell", "tests"),
                    os.path.join(source, "shell", "webview", "tests")]
    from private_desktop import Desktop, wait_for  # noqa: E402

    desktop = Desktop("nurvo-press-load-")
    env = desktop.env
    lags = []
    saves = []
    pictures = []
    log_tail = ""
    try:
        desktop.start_display_without_shortcuts("1920x1080x24")
        desktop.start_sound(source, tone=False)
        data_dir = os.path.join(env["XDG_DATA_HOME"], product)
        os.makedirs(data_dir)
        with open(os.path.join(data_dir, "config.toml"), "w") as config:
            config.write(CONFIG)

        def nurvo(*words):
            done = subprocess.run([program, *words], env=env, capture_output=True, text=True,
                                  timeout=60)
            return done.returncode, done.stdout

        def status():
            import json
            code, out = nurvo("status", "--json")
            return json.loads(out) if code == 0 else {}

        desktop.start("recorder", ["taskset", "-c", args.cores, program, "--tray"])
        if not wait_for(lambda: nurvo("ping")[0] == 0, 30):
            raise RuntimeError("the recorder does not answer ping")
        game_exe = os.path.join(desktop.work, "cs2.exe")
        shutil.copy(test_window, game_exe)
        noise = desktop.start("noise", [args.test_window, "--title", "noise", "--size",
                                        args.noise, "--noise"],
                              quiet=False, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        noise.stdout.readline()
        game = desktop.start("game", [game_exe, "--title", "Counter-Strike 2", "--size",
                                      "640x360", "--counter", str(RATE)],
                             quiet=False, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        window = game.stdout.readline().strip()
        if not wait_for(lambda: status().get("buffered_seconds", 0) >= 4, 60):
            raise RuntimeError(f"the recorder does not buffer ({status().get('capture')})")
        clips_dir = status().get("clips_dir", "")
        for hog in range(args.hogs):
            desktop.start(f"hog {hog}", ["taskset", "-c", args.cores, "sh", "-c",
                                         "while :; do :; done"])
        time.sleep(3)  # the encoder falls behind

        def clip_names():
            names = os.listdir(clips_dir) if os.path.isdir(clips_dir) else []
            return [name for name in names if name.endswith(".mp4")]

        keys = desktop.start("xdotool", ["xdotool", "-"], quiet=False, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env, timeout=30)
        for _ in range(args.presses):
            time.sleep(1.0 + random.random() / RATE)
            before = set(clip_names())
            pressed = time.monotonic()
            keys.stdin.write("key alt+F10\ngetmouselocation\n")
            keys.stdin.flush()
            keys.stdout.readline()
            new = wait_for(lambda: [n for n in clip_names() if n not in before], 20)
            if not new:
                continue
            saves.append((time.monotonic() - pressed) * 1000)
            time.sleep(0.2)  # the name appears once the file is complete; let its size settle
            shown_all = counters_of_last_second(os.path.join(clips_dir, new[0]),
                                                desktop.geometry(window))
            if not shown_all:
                continue
            shown = shown_all[-1]
            pictures.append(len(set(shown_all)))
            at_press = int(pressed * RATE) % (1 << BITS)
            lag = (at_press - shown + (1 << (BITS - 1))) % (1 << BITS) - (1 << (BITS - 1))
            lags.append(lag * 1000 / RATE)
        game.stdin.close()
        noise.stdin.close()
        keys.stdin.close()
        nurvo("quit")
        log = os.path.join(data_dir, "logs", "nurvo.log")
        if os.path.exists(log):
            lines = [line for line in open(log, errors="replace").read().splitlines()
                     if "video stats" in line or "did not catch up" in line
                     or "encoder behind" in line]
            log_tail = "\n".join(lines[-4:])
    finally:
        desktop.stop_all()
        desktop.finish()
    return lags, saves, pictures, log_tail


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("test_window")
    parser.add_argument("product")
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--presses", type=int, default=7)
    parser.add_argument("--cores", default="6,7")
    parser.add_argument("--hogs", type=int, default=4)
    parser.add_argument("--noise", default="960x540")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    found = {program: ([], [], [], []) for program in args.programs}
    for round_index in range(args.rounds):
        order = args.programs if round_index % 2 == 0 else list(reversed(args.programs))
        for program in order:
            lags, saves, pictures, log_tail = measure(program, args, args.source,
                                                      args.test_window, args.product)
            found[program][0].extend(lags)
            found[program][1].extend(saves)
            found[program][2].extend(pictures)
            if log_tail:
                found[program][3].append(log_tail)
    results = [(program, *found[program]) for program in args.programs]
    load = os.getloadavg()[0]
    lines = []
    missed = False
    for program, lags, _, _, _ in results:
        if not lags:
            lines.append(f"{program}: no clip measured MISSED")
            missed = True
            continue
        worst = max(lags, key=abs)
        ok = abs(worst) <= GOAL_MS
        missed = missed or (program == args.programs[0] and not ok)
        lines.append(f"{program}: median {statistics.median(lags):.0f} ms, worst {worst:.0f} ms "
                     f"over {len(lags)} presses{'' if ok else ' MISSED'}")
    first = results[0][1]
    if len(results) > 1 and first and results[1][1]:
        ratio = max(abs(v) for v in results[1][1]) / max(1.0, max(abs(v) for v in first))
        print(f"worst press -> last frame, peer / this: {ratio:.1f}x"
              f"{' MISSED' if missed else ''}")
    print(f"press -> last frame at {RATE} fps, 1920x1080 with a {args.noise} noise window, "
          f"recorder and {args.hogs} busy loops on cores {args.cores}, {args.rounds} round(s), "
          f"load {load:.1f} (goal: within {GOAL_MS} ms)")
    for line in lines:
        print("  " + line)
    for program, _, saves, pictures, _ in results:
        if saves:
            print(f"  {program}: press -> final name median {statistics.median(saves):.0f} ms, "
                  f"worst {max(saves):.0f} ms; different pictures in the clip's last second: "
                  f"median {statistics.median(pictures):.0f} (of {RATE})")
    for program, lags, _, _, log_tails in results:
        print(f"{program}: {[round(v) for v in lags]}")
        for log_tail in log_tails:
            print(log_tail)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
