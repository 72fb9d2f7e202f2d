"""Audio in step with the picture in saved clips: the recorder on a private desktop and sound
server captures a game window that flashes white at the instants of CLOCK_MONOTONIC that are
whole multiples of 1.001 s, while nurvo_test_clicks plays a click into the private sink at the
same instants. Clips of 20 s are saved 1 minute after capture began (and, with
NURVO_SLOW_TESTS=1, at 5 and 10 minutes). In each clip, decoded by ffmpeg, the click's onset less
the first frame of its flash is within 20 ms (the median over the clip's flashes).

The period is not a whole number of frames, so the flashes fall at every phase of the 60 fps
frame grid: a flash shows in the first frame captured after it, up to one frame later.

usage: av_sync.py PROGRAM TEST_WINDOW CLICK_PLAYER SOURCE_DIR PRODUCT
"""
import array
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402

PROGRAM, TEST_WINDOW, CLICK_PLAYER, SOURCE, PRODUCT = sys.argv[1:6]
PERIOD_US = 1_001_000
CLIP_SECONDS = 20
MINUTES = [1, 5, 10] if os.environ.get("NURVO_SLOW_TESTS") == "1" else [1]
MOST_OFFSET_MS = 20
CONFIG = """version = 3

[buffer]
seconds = 30
keep_after_seconds = 0

[video]
resolution = "720p"
fps = 60
bitrate_kbps = 6000
max_bitrate_kbps = 9000
keyframe_interval_secs = 1

[audio]
system_audio = true
microphone = false

[overlay]
enabled = false

[updates]
auto = false
"""


def frame_times(path, stream):
    """The presentation times (s) of the decoded frames of stream "v" or "a", and for audio the
    samples in each."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", f"{stream}:0",
                            "-show_entries", "frame=pts_time,nb_samples", "-of", "json", path],
                           capture_output=True, text=True)
    return [(float(f["pts_time"]), int(f.get("nb_samples", 0)))
            for f in json.loads(probe.stdout or "{}").get("frames", [])]


def flash_onsets(path):
    """The times of the frames that turn white after a dark one."""
    times = frame_times(path, "v")
    levels = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0",
                             "-fps_mode", "passthrough", "-vf", "scale=1:1:flags=area,format=gray",
                             "-f", "rawvideo", "-"], capture_output=True).stdout
    if len(levels) != len(times):
        return None
    return [times[i][0] for i in range(1, len(times)) if levels[i] >= 128 > levels[i - 1]]


def click_onsets(path):
    """The times of the first sample at 0.2 of full scale or more after 0.3 s of quiet."""
    frames = frame_times(path, "a")
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0",
                          "-ac", "1", "-f", "f32le", "-"], capture_output=True).stdout
    samples = array.array("f")
    samples.frombytes(raw[:len(raw) // 4 * 4])
    if sum(n for _, n in frames) != len(samples):
        return None
    onsets, index, quiet_since = [], 0, None
    for start, count in frames:
        for i in range(count):
            level = abs(samples[index + i])
            at = start + i / 48000
            if level >= 0.2:
                if quiet_since is not None and at - quiet_since >= 0.3:
                    onsets.append(at)
                quiet_since = None
            elif level < 0.05 and quiet_since is None:
                quiet_since = at
        index += count
    return onsets


def offsets_ms(path):
    """For each flash, the nearest click's onset less the flash's first frame, in ms."""
    flashes, clicks = flash_onsets(path), click_onsets(path)
    if flashes is None or clicks is None or not clicks:
        return None
    found = []
    for flash in flashes:
        nearest = min(clicks, key=lambda click: abs(click - flash))
        if abs(nearest - flash) < 0.5:
            found.append((nearest - flash) * 1000)
    return found


def main():
    desktop = Desktop("nurvo-av-sync-")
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
                                  timeout=60)
            return done.returncode, done.stdout

        def status():
            code, out = nurvo("status", "--json")
            return json.loads(out) if code == 0 else {}

        clicks = desktop.start("clicks", [CLICK_PLAYER, "--period-us", str(PERIOD_US)],
                               quiet=False, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True)
        check(clicks.stdout.readline().strip() == "playing", "the clicks play")
        desktop.start("recorder", [PROGRAM, "--tray"])
        check(wait_for(lambda: nurvo("ping")[0] == 0, 20), "the recorder answers ping")
        game_exe = os.path.join(desktop.work, "cs2.exe")
        shutil.copy(TEST_WINDOW, game_exe)
        game = desktop.start("game", [game_exe, "--title", "Counter-Strike 2", "--size", "1280x720",
                                      "--flash", str(PERIOD_US)],
                             quiet=False, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        game.stdout.readline()
        check(wait_for(lambda: status().get("audio_tracks") == 1 and status().get("video"), 30),
              f"the recorder captures the game window with audio ({status().get('capture')})")
        began = time.monotonic()
        for minutes in MINUTES:
            time.sleep(max(0.0, began + minutes * 60 - time.monotonic()))
            code, out = nurvo("save", str(CLIP_SECONDS), "--json")
            answer = json.loads(out) if code == 0 and out.strip().startswith("{") else {}
            if not check(answer.get("kind") == "clip",
                         f"{minutes} min: a clip is saved ({out[:200]})"):
                continue
            found = offsets_ms(answer["path"])
            if not check(bool(found) and len(found) >= CLIP_SECONDS // 2,
                         f"{minutes} min: flashes and clicks found "
                         f"({[round(offset, 1) for offset in found or []]})"):
                continue
            # A flash shows in the first frame captured after it, so single offsets spread over
            # a frame time (16.7 ms), and a frame captured late on a busy machine moves one
            # further: the clip's figure is the median.
            middle = statistics.median(found)
            within = sum(abs(offset) <= MOST_OFFSET_MS for offset in found)
            check(abs(middle) <= MOST_OFFSET_MS,
                  f"{minutes} min: click onset less the flash's first frame, median of "
                  f"{len(found)} flashes {middle:+.1f} ms (within ±{MOST_OFFSET_MS} ms); mean "
                  f"{statistics.mean(found):+.1f} ms, from {min(found):+.1f} to {max(found):+.1f} "
                  f"ms, {within} within ±{MOST_OFFSET_MS} ms")
        game.stdin.close()
        clicks.stdin.close()
        code, _ = nurvo("quit")
        check(code == 0, "the recorder quits")
    finally:
        desktop.stop_all()
        if desktop.failures:
            log = os.path.join(env["XDG_DATA_HOME"], PRODUCT, "logs", "nurvo.log")
            if os.path.exists(log):
                print("---- nurvo.log ----\n" + open(log).read()[-6000:])
        code = desktop.finish()
    print("A/V sync: " + ("passed" if code == 0 else "failed"))
    return code


if __name__ == "__main__":
    sys.exit(main())
