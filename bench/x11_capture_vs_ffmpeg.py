#!/usr/bin/env python3
"""Run by hand (not in CI): what recording the X screen costs with nurvo-capture, side by side
with ffmpeg's x11grab + libx264 doing the same observable work (same size, rate, preset,
B-frames, GOP, bitrates, the same low-delay x264 options, NV12 with bilinear scaling from
full-width chroma and BT.709 limited range).

Each configuration gets its own Xvfb showing the moving pattern window; both are pinned to CPUs
2-3, and the two recorders to CPUs 0-1 (x264 sizes its threads from the affinity mask, so both
get the same encoder threads). Runs last 20 s and alternate A B A B. CPU is user + system time
of the recorder from os.wait4, per second of video written.

usage: bench/x11_capture_vs_ffmpeg.py [BUILD_DIR] [--rounds N] [--ffmpeg-sws-flags F]
       (default build/linux, 2 rounds, ffmpeg's -sws_flags bilinear+full_chroma_inp)

nurvo-capture's converter reads chroma at full width (libswscale's SIMD path), and so does
ffmpeg with full_chroma_inp; --ffmpeg-sws-flags bilinear gives ffmpeg libswscale's C pair
average instead, a slower path.

Besides CPU, the table shows each run's capture-to-packet latency (average and maximum of the
stats reports); the low-delay goal is an average of at most one frame time + 20 ms without
B-frames.

On a shared or virtual machine one run's CPU time can differ from the next by 10 %, so more
rounds (each one run of both, alternating) give a steadier median.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

SECONDS = 20
RECORDER_CPUS = "0,1"
DESKTOP_CPUS = "2,3"
CONFIGS = [
    # name, width, height, fps, preset, b-frames, judged
    ("720p60 veryfast B0", 1280, 720, 60, "veryfast", 0, True),
    ("720p60 veryfast B2", 1280, 720, 60, "veryfast", 2, True),
    ("1080p30 veryfast B0", 1920, 1080, 30, "veryfast", 0, True),
    ("1080p30 veryfast B2", 1920, 1080, 30, "veryfast", 2, True),
    ("1080p60 ultrafast B0", 1920, 1080, 60, "ultrafast", 0, False),
]
# nurvo-capture's x264 options (x264_params in media/linux/video/x264_encoder.cpp): no scene
# cuts, no look-ahead or mb-tree, sliced threads, constant frame rate input.
X264_PARAMS = "scenecut=0:rc-lookahead=0:sync-lookahead=0:mbtree=0:sliced-threads=1:force-cfr=1"
BITRATE_KBPS = 8000
MAX_BITRATE_KBPS = 12000

STATS = re.compile(
    r"video stats \((\d+) s\): capture ([\d.]+) fps \u2192 kept ([\d.]+) \u2192 queue full (\d+)"
    r" \u2192 late (\d+) \u2192 repeated (\d+) \u2192 encoded ([\d.]+) fps \(target (\d+)\),"
    r" ([\d.]+) Mbps; capture\u2192encoded latency avg ([\d.]+) ms, max ([\d.]+) ms")


def pinned(cpus, command):
    return ["taskset", "-c", cpus] + command if len(os.sched_getaffinity(0)) >= 4 else command


def start_xvfb(width, height):
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        pinned(DESKTOP_CPUS, ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                              "-screen", "0", f"{width}x{height}x24"]),
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as report:
        number = report.readline().strip()
    return process, f":{number}"


def run_measured(command, env):
    """Runs a recorder; (cpu seconds, exit status, stderr text)."""
    with tempfile.TemporaryFile() as errors:
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=errors,
                                   stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        errors.seek(0)
        return usage.ru_utime + usage.ru_stime, status, errors.read().decode(errors="replace")


def video_seconds(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "default=nw=1:nk=1", path], capture_output=True, text=True).stdout
    return float(out.strip() or 0)


def ours(build, display, config, out):
    name, width, height, fps, preset, b_frames, _ = config
    resolution = "720p" if height == 720 else "1080p"
    command = pinned(RECORDER_CPUS, [
        os.path.join(build, "media/linux/nurvo-capture"), "--seconds", str(SECONDS),
        "--resolution", resolution, "--fps", str(fps), "--bitrate-kbps", str(BITRATE_KBPS),
        "--max-bitrate-kbps", str(MAX_BITRATE_KBPS), "--keyframe-secs", "1",
        "--b-frames", str(b_frames), "--stats-seconds", "10", out])
    cpu, status, errors = run_measured(command, dict(os.environ, DISPLAY=display))
    reports = [m.groups() for m in STATS.finditer(errors)]
    return cpu, status, reports, errors


def ffmpeg(display, config, out, sws_flags):
    name, width, height, fps, preset, b_frames, _ = config
    command = pinned(RECORDER_CPUS, [
        "ffmpeg", "-y", "-hide_banner", "-f", "x11grab", "-draw_mouse", "0", "-framerate", str(fps),
        "-video_size", f"{width}x{height}", "-i", display, "-t", str(SECONDS), "-c:v", "libx264",
        "-preset", preset, "-bf", str(b_frames), "-g", str(fps), "-x264-params", X264_PARAMS,
        "-b:v", f"{BITRATE_KBPS}k", "-maxrate", f"{MAX_BITRATE_KBPS}k",
        "-bufsize", f"{MAX_BITRATE_KBPS}k", "-pix_fmt", "nv12", "-sws_flags", sws_flags,
        "-colorspace", "bt709", "-color_range", "tv", out])
    cpu, status, errors = run_measured(command, dict(os.environ, DISPLAY=display))
    drop = re.findall(r"drop=\s*(\d+)", errors)
    speed = re.findall(r"speed=\s*([\d.]+)x", errors)
    return cpu, status, (drop[-1] if drop else "?"), (speed[-1] if speed else "?")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/linux")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--ffmpeg-sws-flags", default="bilinear+full_chroma_inp")
    arguments = parser.parse_args()
    build, rounds = arguments.build, max(arguments.rounds, 1)
    pattern = os.path.join(build, "media/linux/testing/nurvo_pattern_window")
    cores = os.cpu_count()
    print(f"machine: {cores} cores; recorders on CPUs {RECORDER_CPUS}, Xvfb and pattern on "
          f"{DESKTOP_CPUS}" if len(os.sched_getaffinity(0)) >= 4 else
          f"machine: {cores} cores: the pattern client and Xvfb were not pinned apart")
    print(f"{SECONDS} s runs, A B A B, {rounds} of each; ffmpeg -sws_flags "
          f"{arguments.ffmpeg_sws_flags}; CPU s per s of video, ours / ffmpeg (medians)\n")
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for config in CONFIGS:
            name, width, height, fps = config[:4]
            server, display = start_xvfb(width, height)
            window = subprocess.Popen(
                pinned(DESKTOP_CPUS, [pattern, "--size", f"{width}x{height}", "--rate", str(fps)]),
                env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL)
            window.stdout.readline()
            our_costs, their_costs, our_reports, their_notes = [], [], [], []
            for run in range(rounds):
                out = os.path.join(folder, f"ours{run}.mp4")
                cpu, status, reports, errors = ours(build, display, config, out)
                if status != 0:
                    print(f"{name}: nurvo-capture failed:\n{errors[-2000:]}")
                our_costs.append(cpu / max(video_seconds(out), 1e-9))
                our_reports.append(reports)
                out = os.path.join(folder, f"ffmpeg{run}.mp4")
                cpu, status, drop, speed = ffmpeg(display, config, out,
                                                  arguments.ffmpeg_sws_flags)
                their_costs.append(cpu / max(video_seconds(out), 1e-9))
                their_notes.append(f"drop={drop} speed={speed}x")
            window.terminate()
            window.wait()
            server.terminate()
            server.wait()
            rows.append((config, our_costs, their_costs, our_reports, their_notes))

    print(f"{'configuration':22} {'ratio':>6} {'ours':>12} {'ffmpeg':>12}  "
          f"real time (ours: kept fps, queue full, latency avg/max)  ffmpeg")
    failed = False
    for config, our_costs, their_costs, our_reports, their_notes in rows:
        name, fps, judged = config[0], config[3], config[6]
        ratio = statistics.median(our_costs) / statistics.median(their_costs)
        kept_ok = True
        summary = []
        for reports in our_reports:
            shown = "/".join(f"{float(r[2]):.1f}fps q{r[3]} {float(r[9]):.0f}/{float(r[10]):.0f}ms"
                             for r in reports[:2])
            if len(reports) < 2:
                # A run whose encoder holds few frames can end just before its 20 s report.
                kept_ok = False
                summary.append(f"{shown} ({len(reports)} of 2 reports)")
                continue
            for report in reports[:2]:
                kept = float(report[2])
                latency_avg, latency_max = float(report[9]), float(report[10])
                kept_ok &= kept >= 0.97 * fps and latency_max < 1000
                if config[5] == 0:
                    kept_ok &= latency_avg <= 1000 / fps + 20
            kept_ok &= int(reports[1][3]) == 0
            summary.append(shown)
        verdict = ""
        if judged:
            ok = ratio <= 1.0 and kept_ok
            failed |= not ok
            verdict = "ok" if ok else "MISSED"
        else:
            verdict = "(reported only)"
        print(f"{name:22} {ratio:6.2f} {statistics.median(our_costs):6.3f} "
              f"({min(our_costs):.2f}-{max(our_costs):.2f}) {statistics.median(their_costs):6.3f} "
              f"({min(their_costs):.2f}-{max(their_costs):.2f})  {'; '.join(summary)}  "
              f"{', '.join(their_notes)}  {verdict}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
