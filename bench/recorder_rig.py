"""The rig of the benchmarks that measure the recorder itself: a work folder with private home,
XDG and runtime folders, a private X server with openbox and, on request, a private PulseAudio
server playing a tone; the recorder (`nurvo --tray`) started with a given config.toml, pinned to
given cores, and stopped by its pid; the recorder's own capture statistics read from its log.

Every process started here is stopped by its pid in finish(), the work folder removed.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICK = os.sysconf("SC_CLK_TCK")
FOREIGN = ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "NURVO_IPC_NAME",
           "DBUS_SESSION_BUS_ADDRESS")
# The encode loop's report (media/video/encode_loop.cpp), one a minute.
STATS = re.compile(
    r"video stats \((\d+) s\): capture ([\d.]+) fps \u2192 kept ([\d.]+) \u2192 queue full (\d+)"
    r" \u2192 late (\d+) \u2192 repeated (\d+) \u2192 encoded ([\d.]+) fps \(target (\d+)\),"
    r" ([\d.]+) Mbps; capture\u2192encoded latency avg ([\d.]+) ms, max ([\d.]+) ms")
CAPTURE_STARTED = "davive::pipeline: video: "


def cpu_seconds(pid):
    """User + system time of every thread of the process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def wait_for(condition, seconds, step=0.02):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def ffmpeg_progress(path):
    """The last complete block of ffmpeg's -progress file as a dict ({} before the first)."""
    try:
        text = open(path).read()
    except OSError:
        return {}
    block, last = {}, {}
    for line in text.splitlines():
        key, _, value = line.partition("=")
        block[key] = value
        if key == "progress":
            last, block = block, {}
    return last


class Rig:
    def __init__(self, build, prefix):
        self.build = os.path.abspath(build)
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.started = []
        self.pulse_dir = None
        runtime = os.path.join(self.work, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in FOREIGN}
        self.env.update(HOME=os.path.join(self.work, "home"),
                        XDG_DATA_HOME=os.path.join(self.work, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                        XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                        XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1",
                        PULSE_SERVER="unix:/nonexistent")
        self.data = os.path.join(self.work, "data", "Nurvo")
        self.log = os.path.join(self.data, "logs", "nurvo.log")
        self.recorder = None

    def start(self, cpus, args, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        kw.setdefault("env", self.env)
        process = subprocess.Popen(["taskset", "-c", cpus, *args], **kw)
        self.started.append(process)
        return process

    def desktop(self, cpus, screen="1920x1080x24", sound=False):
        read_fd, write_fd = os.pipe()
        self.start(cpus, ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset",
                          "-screen", "0", screen], pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as numbers:
            self.env["DISPLAY"] = ":" + numbers.readline().strip()
        self.start(cpus, ["openbox", "--sm-disable"])
        if sound:
            self.pulse_dir = os.path.join(self.work, "pulse")
            subprocess.run(["taskset", "-c", cpus, os.path.join(ROOT, "scripts/tools/test-pulse"),
                            "start", self.pulse_dir], check=True, env=self.env)
            self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.pulse_dir, "xdg/pulse/native")
            tone = os.path.join(self.work, "tone.wav")
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=3600", "-af",
                            "volume=-6dB", "-ac", "2", tone], check=True)
            self.start(cpus, ["paplay", "-d", "test_out", tone])

    def nurvo(self, *args, timeout=60):
        done = subprocess.run([os.path.join(self.build, "nurvo"), *args], env=self.env,
                              capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout

    def status(self):
        code, out = self.nurvo("status")
        return json.loads(out) if code == 0 else {}

    def start_recorder(self, cpus, config):
        """A fresh recorder with `config` (and an empty log)."""
        os.makedirs(self.data, exist_ok=True)
        with open(os.path.join(self.data, "config.toml"), "w") as out:
            out.write(config)
        if os.path.exists(self.log):
            os.remove(self.log)
        self.recorder = self.start(cpus, [os.path.join(self.build, "nurvo"), "--tray"])
        if not wait_for(lambda: self.nurvo("ping")[0] == 0, 30, 0.1):
            raise SystemExit("the recorder does not answer ping")
        return self.recorder

    def stop_recorder(self):
        if self.recorder is None:
            return
        self.nurvo("quit")
        try:
            self.recorder.wait(20)
        except subprocess.TimeoutExpired:
            self.recorder.kill()
            self.recorder.wait()
        self.recorder = None

    def log_lines(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as log:
                return log.read().splitlines()
        except OSError:
            return []

    def measure_first_report(self, timeout=120):
        """The recorder's CPU seconds from the start of its capture to its first statistics
        report, and that report: (cpu, stats dict). The CPU is read within a few milliseconds
        of each log line, so the process's start-up before the capture is not counted."""
        started = wait_for(lambda: any(CAPTURE_STARTED in line for line in self.log_lines()),
                           timeout, 0.005)
        if not started:
            raise SystemExit("the recorder's capture does not start")
        cpu_start = cpu_seconds(self.recorder.pid)
        describe = next(line for line in self.log_lines() if CAPTURE_STARTED in line)

        def report():
            for line in self.log_lines():
                found = STATS.search(line)
                if found:
                    return found
            return None
        found = wait_for(report, timeout, 0.01)
        if not found:
            raise SystemExit("the recorder wrote no statistics report")
        cpu = cpu_seconds(self.recorder.pid) - cpu_start
        g = found.groups()
        stats = dict(seconds=float(g[0]), captured_fps=float(g[1]), kept_fps=float(g[2]),
                     queue_full=int(g[3]), late=int(g[4]), repeated=int(g[5]),
                     encoded_fps=float(g[6]), target=int(g[7]), latency_avg_ms=float(g[9]),
                     latency_max_ms=float(g[10]),
                     describe=describe.split(CAPTURE_STARTED, 1)[1])
        stats["encoded"] = round(stats["encoded_fps"] * stats["seconds"])
        stats["new"] = stats["encoded"] - stats["repeated"]
        return cpu, stats

    def measure_ffmpeg(self, cpus, arguments, seconds, settle=5):
        """ffmpeg with `arguments` (its output included) pinned to `cpus`: CPU seconds over a
        window of `seconds` after `settle`, and the frames, repeats and drops it reported in
        that window."""
        progress = os.path.join(self.work, "progress.txt")
        if os.path.exists(progress):
            os.remove(progress)
        errors = os.path.join(self.work, "ffmpeg-errors.txt")
        with open(errors, "w") as error_file:
            peer = self.start(cpus, ["ffmpeg", "-nostdin", "-v", "error", "-progress", progress,
                                     *arguments], stderr=error_file)
        if not wait_for(lambda: int(ffmpeg_progress(progress).get("frame", 0)) > 0, 30, 0.05):
            peer.kill()
            peer.wait()
            raise SystemExit(f"ffmpeg does not start: {open(errors).read()[-1000:]}")
        time.sleep(settle)
        first, cpu_0 = ffmpeg_progress(progress), cpu_seconds(peer.pid)
        time.sleep(seconds)
        last, cpu_1 = ffmpeg_progress(progress), cpu_seconds(peer.pid)
        peer.terminate()
        peer.wait()
        frames = int(last["frame"]) - int(first["frame"])
        repeated = int(last.get("dup_frames", 0)) - int(first.get("dup_frames", 0))
        dropped = int(last.get("drop_frames", 0)) - int(first.get("drop_frames", 0))
        return cpu_1 - cpu_0, dict(seconds=seconds, encoded=frames, repeated=repeated,
                                   dropped=dropped, new=frames - repeated)

    def finish(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.pulse_dir:
            subprocess.run([os.path.join(ROOT, "scripts/tools/test-pulse"), "stop",
                            self.pulse_dir])
        shutil.rmtree(self.work, ignore_errors=True)
