#!/usr/bin/env python3
"""Run by hand (not in CI): what recording the X screen costs the recorder, per encoded frame,
against ffmpeg's x11grab + libx264 with the same options, the two taking turns on the same cores.

Each configuration gets its own Xvfb of the output size showing the moving pattern window. The
recorder (`nurvo --tray`, video only: no system audio, no microphone; the configuration's
resolution and rate, 8/12 Mbps, 1 s GOP) buffers the screen (`nurvo start`). ffmpeg grabs the
same screen with the recorder's encoder settings: the preset, B-frames and GOP its encoder line
names, High profile, a closed GOP without scene cuts, the same low-delay x264 options, the same
bitrate, maximum and buffer, NV12 with bilinear scaling from full-width chroma and BT.709
limited range, into -f null.

They alternate (recorder, ffmpeg; then ffmpeg, recorder), pinned to the same two cores; Xvfb
and the pattern run on two others. Each recorder round starts a fresh recorder and measures from
the start of its capture (the "video:" line of its log) to its first statistics report (60 s):
its CPU time (user + system, all threads) and the frames its statistics count; the process's
start-up is not in the figure. Each ffmpeg round measures a window as long after 5 s of
settling, with the frames of its -progress report.

The ratio comes first: CPU per encoded frame, recorder / ffmpeg (median of the rounds), goal at
most 1.0, with the real-time judgement of the recorder's report (kept at least 97 % of the rate,
no queue full, latency at most one frame + 20 ms on average without B-frames and under 1 s at
most). "MISSED" where a goal is missed or ffmpeg encoded fewer frames per second than the
recorder (it did less work).

usage: bench/x11_capture_vs_ffmpeg.py [BUILD_DIR] [--rounds N] [--configs NAME,...] [--seconds S]
       (default build/linux, 1 round, every configuration, 60 s ffmpeg windows)
environment: RECORDER_CPUS (default "6,7"), DESKTOP_CPUS (default "4,5")
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

from recorder_rig import Rig

RECORDER_CPUS = os.environ.get("RECORDER_CPUS", "6,7")
DESKTOP_CPUS = os.environ.get("DESKTOP_CPUS", "4,5")
CONFIGS = [
    # name, resolution, width, height, fps, judged
    ("720p60", "720p", 1280, 720, 60, True),
    ("1080p30", "1080p", 1920, 1080, 30, True),
    ("1080p60", "1080p", 1920, 1080, 60, False),
]
# The recorder's x264 options (x264_params in media/linux/video/x264_encoder.cpp).
X264_PARAMS = "scenecut=0:rc-lookahead=0:sync-lookahead=0:mbtree=0:sliced-threads=1:force-cfr=1"
BITRATE_KBPS = 8000
MAX_BITRATE_KBPS = 12000
ENCODER = re.compile(r"libx264 (\w+) \(.*GOP (\d+), B (\d+)\)")


def config_text(resolution, fps):
    return f"""version = 3

[buffer]
seconds = 30

[video]
resolution = "{resolution}"
fps = {fps}
bitrate_kbps = {BITRATE_KBPS}
max_bitrate_kbps = {MAX_BITRATE_KBPS}
keyframe_interval_secs = 1

[audio]
system_audio = false
microphone = false

[overlay]
enabled = false

[updates]
auto = false
"""


def recorder_round(rig, config):
    name, resolution, width, height, fps, _ = config
    rig.start_recorder(RECORDER_CPUS, config_text(resolution, fps))
    try:
        code, out = rig.nurvo("start")
        if code != 0:
            raise SystemExit(f"nurvo start: {out}")
        cpu, stats = rig.measure_first_report()
        stats["encoder"] = stats["describe"]
    finally:
        rig.stop_recorder()
    return cpu, stats


def ffmpeg_arguments(rig, config, encoder):
    name, resolution, width, height, fps, _ = config
    found = ENCODER.search(encoder)
    if not found:
        raise SystemExit(f"cannot read the recorder's encoder settings: {encoder}")
    preset, gop, b_frames = found.groups()
    return ["-f", "x11grab", "-draw_mouse", "0", "-framerate", str(fps),
            "-video_size", f"{width}x{height}", "-i", rig.env["DISPLAY"],
            "-c:v", "libx264", "-preset", preset, "-profile:v", "high", "-bf", b_frames,
            "-g", gop, "-flags", "+cgop", "-x264-params", X264_PARAMS,
            "-b:v", f"{BITRATE_KBPS}k", "-maxrate", f"{MAX_BITRATE_KBPS}k",
            "-bufsize", f"{MAX_BITRATE_KBPS}k", "-pix_fmt", "nv12",
            "-sws_flags", "bilinear+full_chroma_inp", "-colorspace", "bt709",
            "-color_range", "tv", "-f", "null", "-"]


def real_time_ok(stats, fps, b_frames):
    ok = stats["kept_fps"] >= 0.97 * fps and stats["latency_max_ms"] < 1000
    ok &= stats["queue_full"] == 0
    if b_frames == 0:
        ok &= stats["latency_avg_ms"] <= 1000 / fps + 20
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/linux")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--configs", default=",".join(c[0] for c in CONFIGS))
    parser.add_argument("--seconds", type=int, default=60)
    arguments = parser.parse_args()
    chosen = [c for c in CONFIGS if c[0] in arguments.configs.split(",")]
    rows = []
    for config in chosen:
        name, resolution, width, height, fps, judged = config
        rig = Rig(arguments.build, "nurvo-x11-bench-")
        try:
            rig.desktop(DESKTOP_CPUS, screen=f"{width}x{height}x24")
            pattern = os.path.join(rig.build, "media/linux/testing/nurvo_pattern_window")
            window = rig.start(DESKTOP_CPUS, [pattern, "--size", f"{width}x{height}", "--rate",
                                              str(fps)], stdout=subprocess.PIPE)
            window.stdout.readline()
            ours, theirs = [], []
            encoder = None
            for number in range(max(arguments.rounds, 1)):
                order = ("recorder", "ffmpeg") if number % 2 == 0 else ("ffmpeg", "recorder")
                for party in order:
                    if party == "recorder" or encoder is None:
                        result = recorder_round(rig, config)
                        encoder = result[1]["encoder"]
                        if party == "recorder":
                            ours.append(result)
                            continue
                    theirs.append(rig.measure_ffmpeg(
                        RECORDER_CPUS, ffmpeg_arguments(rig, config, encoder), arguments.seconds))
            rows.append((config, encoder, ours, theirs))
        finally:
            rig.finish()

    print(f"{'configuration':14} {'ratio':>6}  CPU ms per encoded frame: recorder, ffmpeg; "
          "frames/s; recorder's report")
    failed = False
    for config, encoder, ours, theirs in rows:
        name, fps, judged = config[0], config[4], config[5]
        b_frames = int(ENCODER.search(encoder).group(3))
        per_ours = [cpu / max(s["encoded"], 1) for cpu, s in ours]
        per_theirs = [cpu / max(s["encoded"], 1) for cpu, s in theirs]
        ratio = statistics.median(per_ours) / statistics.median(per_theirs)
        rate_ours = statistics.median(s["encoded"] / s["seconds"] for _, s in ours)
        rate_theirs = statistics.median(s["encoded"] / s["seconds"] for _, s in theirs)
        live = all(real_time_ok(s, fps, b_frames) for _, s in ours)
        less_work = rate_theirs < 0.99 * rate_ours
        if judged:
            ok = ratio <= 1.0 and live and not less_work
            failed |= not ok
            verdict = "ok" if ok else "MISSED"
        else:
            verdict = "(reported only)" + (" ffmpeg did less work" if less_work else "")
        reports = "; ".join(
            f"kept {s['kept_fps']:.1f} fps, {s['repeated']} repeated, queue full "
            f"{s['queue_full']}, latency {s['latency_avg_ms']:.0f}/{s['latency_max_ms']:.0f} ms"
            for _, s in ours)
        drops = ", ".join(str(s["dropped"]) for _, s in theirs)
        print(f"{name:14} {ratio:6.2f}  {statistics.median(per_ours) * 1000:.2f}, "
              f"{statistics.median(per_theirs) * 1000:.2f}; {rate_ours:.1f}, {rate_theirs:.1f} "
              f"(ffmpeg dropped {drops}); {reports}  {verdict}"
              + (" (ffmpeg encoded fewer frames)" if less_work and judged else ""))
        print(f"{'':14}        recorder: {encoder}")
    print(f"\nrecorder and ffmpeg in turn on CPUs {RECORDER_CPUS}, Xvfb and pattern on "
          f"{DESKTOP_CPUS}; load average {os.getloadavg()[0]:.1f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
