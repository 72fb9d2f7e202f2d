#!/usr/bin/env python3
"""Run by hand (not in CI): the CPU the whole recorder spends capturing a game window at 720p30
with system audio, against ffmpeg doing the same work at the same time.

A private desktop (Xvfb 1920x1080 with openbox, a private PulseAudio server playing a 440 Hz
tone into its null sink) shows the test window, copied as cs2.exe, at 1280x720 with its moving
bar. The recorder (`nurvo --tray`, settings 720p30, 4/6 Mbps, 1 s GOP, system audio only at
160 kbit/s) detects it and captures the window into its replay buffer. Beside it runs ffmpeg:
x11grab of the same window (-window_id, 30 fps) and pulse of the same monitor source, libx264
veryfast with the recorder's settings (high profile, no B-frames, closed 30-frame GOP without
scene cuts, the same low-delay x264 options, the same bitrate, maximum and buffer, NV12 with
bilinear scaling from full-width chroma as the recorder's converter), native aac at 160k, into
-f null.
Both are pinned to the same two cores with taskset; the desktop and the sound server to two
others.

Each round starts ffmpeg, lets it settle, then reads both processes' CPU time (user + system,
all threads, /proc/PID/stat) at the start and the end of the same window of SECONDS, so
neither program's start-up counts. The frames each delivered in the window are reported too:
ffmpeg's from its -progress output, the recorder's from a clip of the window saved at the end
and read with ffprobe.

usage: bench/recorder_vs_ffmpeg.py BUILD_DIR [SECONDS] [ROUNDS]   (defaults 30 and 2)
environment: RECORDER_CPUS (default "6,7"), DESKTOP_CPUS (default "4,5")
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "tests"))
from checks import wait_for  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORDER_CPUS = os.environ.get("RECORDER_CPUS", "6,7")
DESKTOP_CPUS = os.environ.get("DESKTOP_CPUS", "4,5")
SETTLE_SECONDS = 5
# The recorder's x264 options (x264_params in media/linux/video/x264_encoder.cpp).
X264_PARAMS = "scenecut=0:rc-lookahead=0:sync-lookahead=0:mbtree=0:sliced-threads=1:force-cfr=1"
GOAL = 1.0
TICK = os.sysconf("SC_CLK_TCK")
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


def cpu_seconds(pid):
    """User + system time of every thread of the process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def progress_frames(path):
    """The last frame count ffmpeg wrote to its -progress file."""
    try:
        found = re.findall(r"^frame=(\d+)$", open(path).read(), re.M)
    except OSError:
        return None
    return int(found[-1]) if found else None


class Bench:
    def __init__(self, build):
        self.build = build
        self.work = tempfile.mkdtemp(prefix="nurvo-recorder-bench-")
        self.started = []
        runtime = os.path.join(self.work, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "NURVO_IPC_NAME",
                                 "DBUS_SESSION_BUS_ADDRESS")}
        self.env.update(HOME=os.path.join(self.work, "home"),
                        XDG_DATA_HOME=os.path.join(self.work, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                        XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                        XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1")
        self.pulse_dir = os.path.join(self.work, "pulse")
        self.pulse_started = False

    def start(self, cpus, args, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(["taskset", "-c", cpus, *args], env=self.env, **kw)
        self.started.append(process)
        return process

    def nurvo(self, *args):
        done = subprocess.run([os.path.join(self.build, "nurvo"), *args], env=self.env,
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout

    def status(self):
        code, out = self.nurvo("status")
        return json.loads(out) if code == 0 else {}

    def desktop(self):
        read_fd, write_fd = os.pipe()
        self.start(DESKTOP_CPUS, ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp",
                                  "-noreset", "-screen", "0", "1920x1080x24"], pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as numbers:
            self.env["DISPLAY"] = ":" + numbers.readline().strip()
        self.start(DESKTOP_CPUS, ["openbox", "--sm-disable"])
        subprocess.run(["taskset", "-c", DESKTOP_CPUS, os.path.join(ROOT, "scripts/tools/test-pulse"),
                        "start", self.pulse_dir], check=True, env=self.env)
        self.pulse_started = True
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.pulse_dir, "xdg/pulse/native")
        tone = os.path.join(self.work, "tone.wav")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=3600", "-af", "volume=-6dB",
                        "-ac", "2", tone], check=True)
        self.start(DESKTOP_CPUS, ["paplay", "-d", "test_out", tone])

    def recorder(self):
        data = os.path.join(self.work, "data", "Nurvo")
        os.makedirs(data)
        with open(os.path.join(data, "config.toml"), "w") as config:
            config.write(CONFIG)
        self.log = os.path.join(data, "logs", "nurvo.log")
        self.program = self.start(RECORDER_CPUS, [os.path.join(self.build, "nurvo"), "--tray"])
        if not wait_for(lambda: self.nurvo("ping")[0] == 0, 30):
            sys.exit("the recorder does not answer ping")
        game = os.path.join(self.work, "cs2.exe")
        shutil.copy(os.path.join(self.build, "media/linux/testing/nurvo_test_window"), game)
        window = self.start(DESKTOP_CPUS, [game, "--title", "Counter-Strike 2", "--size",
                                           "1280x720", "--pattern"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.window = window.stdout.readline().strip()

        def capturing():
            state = self.status()
            return state.get("video") == "1280\u00d7720" and state.get("audio_tracks") == 1
        if not wait_for(capturing, 30):
            sys.exit(f"the recorder does not capture the window at 1280x720: {self.status()}")
        with open(self.log) as log:
            lines = [line.strip() for line in log if "davive::pipeline: video: " in line
                     or "davive::pipeline: audio: " in line]
        return lines[-2:]

    def ffmpeg(self, progress):
        return self.start(RECORDER_CPUS, [
            "ffmpeg", "-nostdin", "-v", "error", "-progress", progress,
            "-thread_queue_size", "512", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "30",
            "-window_id", str(int(self.window, 0)), "-i", self.env["DISPLAY"],
            "-thread_queue_size", "512", "-f", "pulse", "-i", "test_out.monitor",
            "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-bf", "0",
            "-g", "30", "-flags", "+cgop", "-x264-params", X264_PARAMS,
            "-b:v", "4000k", "-maxrate", "6000k", "-bufsize", "6000k", "-pix_fmt", "nv12",
            "-sws_flags", "bilinear+full_chroma_inp", "-colorspace", "bt709", "-color_range", "tv",
            "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2", "-f", "null", "-"])

    def recorder_frames(self, seconds):
        """Video frames per second of the newest `seconds` in the recorder's buffer, from a clip
        of them read back with ffprobe."""
        code, out = self.nurvo("save", str(seconds))
        answer = json.loads(out) if code == 0 else {}
        if answer.get("kind") != "clip":
            return None
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                "-show_entries", "stream=nb_read_packets:format=duration", "-of",
                                "json", answer["path"]], capture_output=True, text=True)
        info = json.loads(probe.stdout or "{}")
        packets = int(info["streams"][0]["nb_read_packets"])
        os.remove(answer["path"])
        return packets / float(info["format"]["duration"])

    def round(self, seconds, number):
        progress = os.path.join(self.work, f"progress{number}.txt")
        peer = self.ffmpeg(progress)
        if not wait_for(lambda: (progress_frames(progress) or 0) > 0, 20):
            sys.exit("ffmpeg does not start")
        time.sleep(SETTLE_SECONDS)
        load_before = os.getloadavg()[0]
        ours_0, theirs_0, frames_0 = cpu_seconds(self.program.pid), cpu_seconds(peer.pid), \
            progress_frames(progress)
        time.sleep(seconds)
        ours_1, theirs_1, frames_1 = cpu_seconds(self.program.pid), cpu_seconds(peer.pid), \
            progress_frames(progress)
        load_after = os.getloadavg()[0]
        peer.terminate()
        peer.wait()
        ours_fps = self.recorder_frames(seconds)
        return dict(ours=ours_1 - ours_0, theirs=theirs_1 - theirs_0,
                    theirs_fps=(frames_1 - frames_0) / seconds, ours_fps=ours_fps,
                    load=(load_before, load_after))

    def finish(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.pulse_started:
            subprocess.run([os.path.join(ROOT, "scripts/tools/test-pulse"), "stop", self.pulse_dir])
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    build = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    bench = Bench(os.path.abspath(build))
    try:
        bench.desktop()
        for line in bench.recorder():
            print("recorder:", line.split(": ", 1)[1])
        print(f"machine: {os.cpu_count()} cores; recorder and ffmpeg on CPUs {RECORDER_CPUS}, "
              f"desktop and sound on {DESKTOP_CPUS}; {seconds} s windows after {SETTLE_SECONDS} s "
              f"of ffmpeg settling\n")
        results = []
        for number in range(rounds):
            result = bench.round(seconds, number)
            results.append(result)
            print(f"round {number + 1}: recorder {result['ours']:.2f} s CPU "
                  f"({result['ours_fps'] or 0:.1f} fps kept), ffmpeg {result['theirs']:.2f} s CPU "
                  f"({result['theirs_fps']:.1f} fps), ratio {result['ours'] / result['theirs']:.2f}; "
                  f"load {result['load'][0]:.1f} → {result['load'][1]:.1f}", flush=True)
        ratio = statistics.median(r["ours"] / r["theirs"] for r in results)
        print(f"\nmedian ratio recorder / ffmpeg: {ratio:.2f} (goal at most {GOAL:.2f})")
        return 0 if ratio <= GOAL else 1
    finally:
        bench.finish()


if __name__ == "__main__":
    sys.exit(main())
