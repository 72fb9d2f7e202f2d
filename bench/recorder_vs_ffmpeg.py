#!/usr/bin/env python3
"""Run by hand (not in CI): the CPU the whole recorder spends capturing a game window at 720p30
with system audio, against ffmpeg doing the same work, the two taking turns on the same cores.

A private desktop (Xvfb 1920x1080 with openbox, a private PulseAudio server playing a 440 Hz
tone into its null sink) shows the test window, copied as cs2.exe, at 1280x720 with its moving
bar. The recorder (`nurvo --tray`, settings 720p30, 4/6 Mbps, 1 s GOP, system audio only at
160 kbit/s) detects it and captures the window into its replay buffer. ffmpeg does the same:
x11grab of the same window (-window_id, 30 fps) and pulse of the same monitor source, libx264
with the recorder's settings (the preset, B-frames and GOP its encoder line names; high
profile, closed GOP without scene cuts, the same low-delay x264 options, the same bitrate,
maximum and buffer, NV12 with bilinear scaling from full-width chroma as the recorder's
converter), native aac at 160k, into -f null. ffmpeg's inputs keep their default queues: a long
raw-frame queue would hide its lag.

The two alternate (recorder, ffmpeg; then ffmpeg, recorder; ...), each alone on the same two
cores; the desktop and the sound server run on two others. Each recorder round starts a fresh
recorder and measures from the start of its capture (the "video:" line of its log) to its first
statistics report (60 s): its CPU time (user + system, all threads, /proc/PID/stat) and the
frames its own capture statistics count (encoded, and of them the repeats of an earlier
picture). Each ffmpeg round measures a window as long after 5 s of settling, with the frames,
repeats and drops of its -progress report.

The ratio comes first: CPU per newly captured frame (encoded minus repeated), recorder / ffmpeg,
median of the pairs, goal at most 1.0; the ratio per second of capture follows. "MISSED" where
the goal is missed or where ffmpeg captured fewer new frames per second than the recorder (it
did less work).

usage: bench/recorder_vs_ffmpeg.py BUILD_DIR [SECONDS] [ROUNDS]   (defaults 60 and 2)
environment: RECORDER_CPUS (default "6,7"), DESKTOP_CPUS (default "4,5")
"""
import os
import re
import shutil
import statistics
import subprocess
import sys

from recorder_rig import Rig, wait_for

RECORDER_CPUS = os.environ.get("RECORDER_CPUS", "6,7")
DESKTOP_CPUS = os.environ.get("DESKTOP_CPUS", "4,5")
# The recorder's x264 options (x264_params in media/linux/video/x264_encoder.cpp).
X264_PARAMS = "scenecut=0:rc-lookahead=0:sync-lookahead=0:mbtree=0:sliced-threads=1:force-cfr=1"
GOAL = 1.0
ENCODER = re.compile(r"libx264 (\w+) \(.*GOP (\d+), B (\d+)\)")
CONFIG = """version = 3

[buffer]
seconds = 60

[video]
resolution = "720p"
fps = 30
bitrate_kbps = 4000
max_bitrate_kbps = 6000
keyframe_interval_secs = 1

[audio]
system_audio = true
microphone = false
bitrate_kbps = 160

[overlay]
enabled = false

[updates]
auto = false
"""


def recorder_round(rig):
    rig.start_recorder(RECORDER_CPUS, CONFIG)
    try:
        cpu, stats = rig.measure_first_report()
        state = rig.status()
        if state.get("video") != "1280\u00d7720" or state.get("audio_tracks") != 1:
            raise SystemExit(f"the recorder does not capture the window at 1280x720: {state}")
        stats["encoder"] = stats["describe"]
    finally:
        rig.stop_recorder()
    return cpu, stats


def ffmpeg_arguments(rig, window, encoder):
    found = ENCODER.search(encoder)
    if not found:
        raise SystemExit(f"cannot read the recorder's encoder settings: {encoder}")
    preset, gop, b_frames = found.groups()
    return ["-f", "x11grab", "-draw_mouse", "0", "-framerate", "30",
            "-window_id", str(int(window, 0)), "-i", rig.env["DISPLAY"],
            "-f", "pulse", "-i", "test_out.monitor",
            "-c:v", "libx264", "-preset", preset, "-profile:v", "high", "-bf", b_frames,
            "-g", gop, "-flags", "+cgop", "-x264-params", X264_PARAMS,
            "-b:v", "4000k", "-maxrate", "6000k", "-bufsize", "6000k", "-pix_fmt", "nv12",
            "-sws_flags", "bilinear+full_chroma_inp", "-colorspace", "bt709", "-color_range", "tv",
            "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2", "-f", "null", "-"]


def main():
    build = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    rig = Rig(build, "nurvo-recorder-bench-")
    try:
        rig.desktop(DESKTOP_CPUS, sound=True)
        game = os.path.join(rig.work, "cs2.exe")
        shutil.copy(os.path.join(rig.build, "media/linux/testing/nurvo_test_window"), game)
        window = rig.start(DESKTOP_CPUS, [game, "--title", "Counter-Strike 2", "--size",
                                          "1280x720", "--pattern"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        window_id = window.stdout.readline().strip()
        wait_for(lambda: window_id, 5)

        results = []
        encoder = None
        for number in range(rounds):
            round_result = {}
            order = ("recorder", "ffmpeg") if number % 2 == 0 else ("ffmpeg", "recorder")
            for party in order:
                load = os.getloadavg()[0]
                if party == "recorder":
                    round_result["recorder"] = recorder_round(rig)
                    encoder = round_result["recorder"][1]["encoder"]
                else:
                    if encoder is None:  # the first round's ffmpeg needs the recorder's settings
                        encoder = recorder_round(rig)[1]["encoder"]
                    round_result["ffmpeg"] = rig.measure_ffmpeg(
                        RECORDER_CPUS, ffmpeg_arguments(rig, window_id, encoder), seconds)
                round_result[party + "_load"] = load
            results.append(round_result)

        def per_new(result):
            cpu, stats = result
            return cpu / max(stats["new"], 1)

        def per_second(result):
            cpu, stats = result
            return cpu / stats["seconds"]

        ratio = statistics.median(per_new(r["recorder"]) / per_new(r["ffmpeg"]) for r in results)
        raw = statistics.median(per_second(r["recorder"]) / per_second(r["ffmpeg"])
                                for r in results)
        less_work = [r for r in results if r["ffmpeg"][1]["new"] / r["ffmpeg"][1]["seconds"] <
                     0.99 * r["recorder"][1]["new"] / r["recorder"][1]["seconds"]]
        missed = ratio > GOAL or bool(less_work)
        print(f"recorder / ffmpeg CPU per newly captured frame: {ratio:.2f} (goal at most "
              f"{GOAL:.1f}){' MISSED' if missed else ''}; per second {raw:.2f}"
              + (f"; ffmpeg captured fewer new frames in {len(less_work)} of {len(results)} "
                 "rounds" if less_work else ""))
        print(f"recorder: {encoder}")
        print(f"machine: {os.cpu_count()} cores; recorder and ffmpeg in turn on CPUs "
              f"{RECORDER_CPUS}, desktop and sound on {DESKTOP_CPUS}; recorder windows from "
              f"capture start to its first report, ffmpeg windows {seconds} s after 5 s\n")
        for number, r in enumerate(results, 1):
            (oc, os_), (tc, ts) = r["recorder"], r["ffmpeg"]
            print(f"round {number}: recorder {oc:.2f} s CPU over {os_['seconds']:.0f} s, "
                  f"{os_['encoded']} frames ({os_['repeated']} repeated, {os_['late']} late, "
                  f"queue full {os_['queue_full']}), {per_new(r['recorder']) * 1000:.2f} ms/new "
                  f"frame, load {r['recorder_load']:.1f}; ffmpeg {tc:.2f} s CPU over "
                  f"{ts['seconds']:.0f} s, {ts['encoded']} frames ({ts['repeated']} repeated, "
                  f"{ts['dropped']} dropped), {per_new(r['ffmpeg']) * 1000:.2f} ms/new frame, "
                  f"load {r['ffmpeg_load']:.1f}", flush=True)
        return 1 if missed else 0
    finally:
        rig.stop_recorder()
        rig.finish()


if __name__ == "__main__":
    sys.exit(main())
