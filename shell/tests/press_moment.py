"""The saved clip holds the moment of the press: the recorder on a private desktop and sound
server captures a game window that shows a frame counter (the number of 1/60 s ticks of
CLOCK_MONOTONIC, as 20 black and white columns); Alt+F10 is pressed five times at known ticks;
the last frame of each saved clip, decoded by ffmpeg, shows a tick at most 3 frames (50 ms)
before the one the window had on the screen at the press (asked of the window just before it,
once the X server had drawn it: on a starved machine the screen may lag the clock) and at most 6
after the press. Settings: the window's own size (640x360) at 60 fps,
buffer.keep_after_seconds 0 (the clip ends at the press). One xdotool reads the presses from a
pipe, so its start-up does not delay them; the press counts from the instant before it is
written.

usage: press_moment.py PROGRAM TEST_WINDOW SOURCE_DIR PRODUCT
"""
import json
import os
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402

PROGRAM, TEST_WINDOW, SOURCE, PRODUCT = sys.argv[1:5]
RATE = 60
BITS = 20
PRESSES = 5
MOST_FRAMES_BEFORE = 3
# The key reaches the recorder through the X server a little after the press: a clip may end at
# a picture shown after it, but not at one of a later moment (a save that waits and then takes
# the newest picture).
MOST_FRAMES_AFTER = 6
CONFIG = f"""version = 3

[buffer]
seconds = 5
keep_after_seconds = 0

[video]
resolution = "native"
fps = {RATE}
bitrate_kbps = 6000
max_bitrate_kbps = 9000
keyframe_interval_secs = 1

[overlay]
enabled = false

[updates]
auto = false
"""


def last_counter(path):
    """The counter shown by the clip's last frame: each frame of its last second scaled by area
    to one row of 20 pixels (one per column) and read with a threshold at mid grey."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-sseof", "-1", "-i", path, "-an",
                          "-vf", f"scale={BITS}:1:flags=area", "-pix_fmt", "gray", "-f", "rawvideo",
                          "-"], capture_output=True).stdout
    if len(raw) < BITS:
        return None
    row = raw[len(raw) - BITS:]
    return sum(1 << (BITS - 1 - bit) for bit, level in enumerate(row) if level >= 128)


def ticks_between(earlier, later):
    """later - earlier modulo the counter's range: negative when `earlier` is the later one."""
    return (later - earlier + (1 << (BITS - 1))) % (1 << BITS) - (1 << (BITS - 1))


def main():
    desktop = Desktop("nurvo-press-")
    check, env = desktop.check, desktop.env
    try:
        desktop.start_display_without_shortcuts("1280x720x24")
        desktop.start_sound(SOURCE, tone=False)  # the test plays its own sound, or none
        data_dir = os.path.join(env["XDG_DATA_HOME"], PRODUCT)
        os.makedirs(data_dir)
        with open(os.path.join(data_dir, "config.toml"), "w") as config:
            config.write(CONFIG)

        def nurvo(*args):
            done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                                  timeout=30)
            return done.returncode, done.stdout

        def status():
            code, out = nurvo("status", "--json")
            return json.loads(out) if code == 0 else {}

        desktop.start("recorder", [PROGRAM, "--tray"])
        check(wait_for(lambda: nurvo("ping")[0] == 0, 20), "the recorder answers ping")
        game_exe = os.path.join(desktop.work, "cs2.exe")
        shutil.copy(TEST_WINDOW, game_exe)
        game = desktop.start("game", [game_exe, "--title", "Counter-Strike 2", "--size", "640x360",
                                      "--counter", str(RATE)],
                             quiet=False, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        window = game.stdout.readline().strip()
        check(wait_for(lambda: status().get("buffered_seconds", 0) >= 3, 30),
              f"the recorder buffers the game window ({status().get('capture')})")
        clips_dir = status().get("clips_dir", "")

        def clip_names():
            # The folder is made by the first save.
            names = os.listdir(clips_dir) if os.path.isdir(clips_dir) else []
            return [name for name in names if name.endswith(".mp4")]

        keys = desktop.start("xdotool", ["xdotool", "-"], quiet=False, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
        lags = []
        for press in range(PRESSES):
            subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env, timeout=30)
            time.sleep(0.5 + random.random() / RATE)
            before = set(clip_names())
            game.stdin.write("shown\n")
            game.stdin.flush()
            on_screen = int(game.stdout.readline())
            pressed = time.monotonic()
            keys.stdin.write("key alt+F10\ngetmouselocation\n")
            keys.stdin.flush()
            keys.stdout.readline()  # the answer to getmouselocation: the key went before it
            sent = time.monotonic()
            new = wait_for(lambda: [n for n in clip_names() if n not in before], 10)
            if not check(bool(new), f"press {press + 1}: a clip is saved"):
                continue
            shown = last_counter(os.path.join(clips_dir, new[0]))
            at_press = int(pressed * RATE) % (1 << BITS)
            if not check(shown is not None, f"press {press + 1}: its last frame decodes"):
                continue
            lag = ticks_between(shown, at_press)
            screen_lag = ticks_between(on_screen, at_press)
            lags.append(lag)
            sent_ms, lag_ms = (sent - pressed) * 1000, lag * 1000 / RATE
            screen = "" if screen_lag <= 1 else f", the screen {screen_lag} behind the clock"
            behind_screen = ticks_between(shown, on_screen)
            check(-MOST_FRAMES_AFTER <= lag and behind_screen <= MOST_FRAMES_BEFORE,
                  f"press {press + 1} at tick {at_press} (sent within {sent_ms:.0f} ms; tick "
                  f"{on_screen} on the screen{screen}): the clip ends at tick {shown}, {lag} "
                  f"frame(s) = {lag_ms:.0f} ms before the press (at most {MOST_FRAMES_BEFORE} "
                  f"before the screen's, {MOST_FRAMES_AFTER} after the press)")
        if lags:
            print(f"last frame before the press, frames: {lags}; ms: "
                  f"{[round(lag * 1000 / RATE) for lag in lags]}", flush=True)
        game.stdin.close()
        keys.stdin.close()
        code, _ = nurvo("quit")
        check(code == 0, "the recorder quits")
    finally:
        desktop.stop_all()
        if desktop.failures:
            log = os.path.join(env["XDG_DATA_HOME"], PRODUCT, "logs", "nurvo.log")
            if os.path.exists(log):
                print("---- nurvo.log ----\n" + open(log).read()[-6000:])
        code = desktop.finish()
    print("press moment: " + ("passed" if code == 0 else "failed"))
    return code


if __name__ == "__main__":
    sys.exit(main())
