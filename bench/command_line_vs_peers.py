"""The command line and the export worker as whole processes, each against its plainest peer, in
alternating runs (A B A B ..., after one untimed run of each); the ratios come first, taken pair
by pair so that a drift of the machine's speed cancels out, then the medians.

1. `nurvo status` against a 20-line C client that sends the same line over the same socket and
   prints the answer, both asking one instance (nurvo_test_instance: the real request
   dispatcher over a scripted platform, on a private pipe). Goal: at most 3x the C client.
2. `nurvo export JOB` (a stream copy of seconds 25 to 30 of the clip benchmarks' 60 s, 40 Mbit/s
   720p60 + AAC source, on tmpfs) against `ffmpeg -ss 25 -to 30 -i SRC -map 0 -c copy` into the
   same folder. Goal: at least 2x faster (a ratio of at most 0.5).

Wall time runs from the spawn to the reaped exit, taken the same way for both; CPU time (user +
system) and peak memory come from the kernel's accounting of each finished process (wait4); the
peak has this script's own size as a floor (the kernel carries the spawner's peak over exec).

usage: python3 bench/command_line_vs_peers.py [BUILD_FOLDER] [RUNS]   (default build/linux, 21)
"""
import json
import os
import secrets
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/linux")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 21
PROGRAM = os.path.join(BUILD, "nurvo")
INSTANCE = os.path.join(BUILD, "service", "nurvo_test_instance")
CLIP_DIR = "/dev/shm/nurvo-bench-clip"  # shared with the clip benchmarks (bench/clip_source.h)
SOURCE = os.path.join(CLIP_DIR, "source.mp4")

C_CLIENT = r"""
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
int main(int argc, char **argv) {
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    char buffer[65536];
    ssize_t got;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[1]);
    if (argc != 3 || connect(fd, (struct sockaddr *)&address, sizeof address) != 0) return 3;
    if (write(fd, argv[2], strlen(argv[2])) != (ssize_t)strlen(argv[2])) return 3;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        fwrite(buffer, 1, (size_t)got, stdout);
        if (buffer[got - 1] == '\n') break;
    }
    return got < 0 ? 1 : 0;
}
"""


def spawn_timed(argv, env):
    """Wall seconds, CPU seconds, peak KiB and exit status of one whole process."""
    devnull = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
               (os.POSIX_SPAWN_DUP2, devnull, 2)]
    began = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - began
    os.close(devnull)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def alternate(name_a, run_a, name_b, run_b):
    """Runs A and B in turn; returns their figures and the pair-by-pair ratios."""
    run_a()
    run_b()
    a, b = [], []
    for _ in range(RUNS):
        a.append(run_a())
        b.append(run_b())
    for name, figures in ((name_a, a), (name_b, b)):
        bad = [f[3] for f in figures if f[3] != 0]
        if bad:
            raise SystemExit(f"{name} exited with {bad}")
    ratios = {kind: statistics.median(x[i] / y[i] for x, y in zip(a, b))
              for i, kind in ((0, "wall"), (1, "cpu"))}
    return a, b, ratios


def summary(name, figures):
    def stats(i, scale):
        values = sorted(f[i] * scale for f in figures)
        return f"{statistics.median(values):.1f} ({values[0]:.1f}-{values[-1]:.1f})"
    return (f"  {name}: wall ms {stats(0, 1000)}, cpu ms {stats(1, 1000)}, "
            f"peak MiB {stats(2, 1 / 1024)}")


def make_source():
    if os.path.exists(SOURCE):
        return
    os.makedirs(CLIP_DIR, exist_ok=True)
    making = os.path.join(CLIP_DIR, "making.mp4")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1280x720:rate=60", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "60", "-map", "0:v", "-map",
                    "1:a", "-vf", "noise=alls=12:allf=t", "-c:v", "libx264", "-preset",
                    "ultrafast", "-b:v", "40M", "-maxrate", "40M", "-bufsize", "40M", "-g", "60",
                    "-bf", "0", "-c:a", "aac", "-b:a", "160k", "-video_track_timescale", "90000",
                    making], check=True)
    os.rename(making, SOURCE)


def duration(path):
    return float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                 "-of", "csv=p=0", path], capture_output=True, text=True,
                                check=True).stdout)


def main():
    work = tempfile.mkdtemp(prefix="nurvo-bench-cli-")
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    pipe = "bench-" + secrets.token_hex(4)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=work, XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_RUNTIME_DIR=runtime,
               NURVO_IPC_NAME=pipe)
    client = os.path.join(work, "client")
    with open(client + ".c", "w", encoding="ascii") as source:
        source.write(C_CLIENT)
    subprocess.run(["cc", "-O2", "-o", client, client + ".c"], check=True)
    socket_path = os.path.join(runtime, "nurvo", f"{pipe}-{os.getuid()}.sock")
    line = json.dumps({"cmd": "status"}, separators=(",", ":")) + "\n"
    instance = subprocess.Popen([INSTANCE, os.path.join(work, "instance")], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if subprocess.run([PROGRAM, "ping"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        ours = json.loads(subprocess.run([PROGRAM, "status"], env=env, capture_output=True,
                                         check=True).stdout)
        theirs = json.loads(subprocess.run([client, socket_path, line], env=env,
                                           capture_output=True, check=True).stdout)
        if ours.keys() != theirs.keys():
            raise SystemExit(f"different answers: {ours} / {theirs}")
        status = alternate("nurvo status", lambda: spawn_timed([PROGRAM, "status"], env),
                           "C client", lambda: spawn_timed([client, socket_path, line], env))
    finally:
        subprocess.run([PROGRAM, "quit"], env=env, capture_output=True)
        try:
            instance.wait(timeout=5)
        except subprocess.TimeoutExpired:
            instance.kill()
            instance.wait()

    make_source()
    out_ours = os.path.join(CLIP_DIR, "cli-bench-ours.mp4")
    out_ffmpeg = os.path.join(CLIP_DIR, "cli-bench-ffmpeg.mp4")
    job = json.dumps({"input": SOURCE, "output": out_ours, "start_ms": 25000, "end_ms": 30000,
                      "mode": "full", "max_bytes": None})
    ffmpeg = [shutil.which("ffmpeg"), "-nostdin", "-v", "error", "-y", "-ss", "25", "-to", "30",
              "-i", SOURCE, "-map", "0", "-c", "copy", out_ffmpeg]
    export = alternate("nurvo export", lambda: spawn_timed([PROGRAM, "export", job], env),
                       "ffmpeg -c copy", lambda: spawn_timed(ffmpeg, env))
    lengths = duration(out_ours), duration(out_ffmpeg)
    for path in (out_ours, out_ffmpeg):
        os.remove(path)
    shutil.rmtree(work, ignore_errors=True)

    print(f"ratios (median of {RUNS} pairs, A/B; lower is faster):")
    print(f"  nurvo status / C client:              wall {status[2]['wall']:.2f}x, "
          f"cpu {status[2]['cpu']:.2f}x  (goal: wall <= 3x)")
    print(f"  nurvo export (copy) / ffmpeg -c copy: wall {export[2]['wall']:.2f}x, "
          f"cpu {export[2]['cpu']:.2f}x  (goal: wall <= 0.5x; "
          f"{1 / export[2]['wall']:.1f}x faster)")
    print("medians (min-max):")
    print(summary("nurvo status", status[0]))
    print(summary("C client    ", status[1]))
    print(summary("nurvo export", export[0]))
    print(summary("ffmpeg copy ", export[1]))
    print(f"  copied durations: ours {lengths[0]:.3f} s, ffmpeg's {lengths[1]:.3f} s")


main()
