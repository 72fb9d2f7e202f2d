#!/usr/bin/env python3
"""CPU time of our Linux audio track against ffmpeg doing the same capture, mix and AAC encode.

Starts a private PulseAudio server (scripts/tools/test-pulse), then runs, interleaved five times
on one pinned core for SECONDS each: our track (system + microphone, 160 kbit/s, packets
dropped) and ffmpeg reading test_out.monitor and test_mic (resampled from 44.1 kHz mono), mixed
with amix and encoded with its aac at 160k; then both with the system source alone. CPU time
(user + system) comes from os.wait4. Prints the medians and the ratio ours / ffmpeg.

usage: bench/audio_track_cpu.py BUILD_DIR [SECONDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORE = "2"


def cpu_seconds(command, env):
    process = subprocess.Popen(["taskset", "-c", CORE] + command, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return usage.ru_utime + usage.ru_stime


def main():
    build, seconds = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "10"
    ours = os.path.join(build, "bench", "nurvo_audio_track_run")
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(ROOT, "scripts", "tools", "test-pulse")
        subprocess.run([script, "start", folder], check=True)
        env = dict(os.environ, HOME=f"{folder}/home", XDG_RUNTIME_DIR=f"{folder}/xdg",
                   XDG_CONFIG_HOME=f"{folder}/home/.config",
                   PULSE_SERVER=f"unix:{folder}/xdg/pulse/native")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        try:
            ffmpeg_in = ["ffmpeg", "-v", "error", "-nostdin", "-f", "pulse", "-i", "test_out.monitor"]
            cases = {
                "system + microphone": (
                    [ours, seconds],
                    ffmpeg_in + ["-f", "pulse", "-i", "test_mic", "-filter_complex",
                                 "[1:a]aresample=48000,aformat=channel_layouts=stereo[m];"
                                 "[0:a][m]amix=inputs=2:normalize=0",
                                 "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2",
                                 "-t", seconds, "-f", "null", "-"]),
                "system only": (
                    [ours, seconds, "system-only"],
                    ffmpeg_in + ["-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2",
                                 "-t", seconds, "-f", "null", "-"]),
            }
            for name, (our_command, ffmpeg_command) in cases.items():
                our_times, ffmpeg_times = [], []
                for _ in range(5):
                    our_times.append(cpu_seconds(our_command, env))
                    ffmpeg_times.append(cpu_seconds(ffmpeg_command, env))
                ours_median = statistics.median(our_times)
                ffmpeg_median = statistics.median(ffmpeg_times)
                print(f"{name}: ours {ours_median:.3f} s CPU, ffmpeg {ffmpeg_median:.3f} s CPU, "
                      f"ratio {ours_median / ffmpeg_median:.2f}")
        finally:
            subprocess.run([script, "stop", folder], check=True)


main()
