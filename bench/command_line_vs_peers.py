"""The command line and the export worker as whole processes, each against its plainest peer, in
alternating runs (A B A B ..., after one untimed run of each); the ratios come first, taken pair
by pair so that a drift of the machine's speed cancels out, then the medians.

Both ask a real recorder: `nurvo --tray` on a private desktop (Xvfb with openbox, a private
PulseAudio server playing a tone), buffering the screen (`nurvo start`, 720p60 at 20 Mbit/s with
system audio) while a pattern window moves, pinned to two cores of its own; the commands run on
two others.

1. `nurvo status` against a 20-line C client that sends the same line over the same socket and
   prints the answer, both asking the buffering recorder. Goal: at most 3x the C client.
2. `nurvo export JOB` (a stream copy of seconds 25 to 30 of a 40 s clip the recorder saved)
   against `ffmpeg -ss 25 -to 30 -i CLIP -map 0 -c copy`, both into a folder beside the clips
   folder on the same disk.
   Goal: at least 2x faster (a ratio of at most 0.5).

"MISSED" where a goal is missed or the peer did less work: a C client's answer without the
members of ours, or an ffmpeg copy with fewer video packets than ours.

Wall time runs from the spawn to the reaped exit, taken the same way for both; CPU time (user +
system) and peak memory come from the kernel's accounting of each finished process (wait4); the
peak has this script's own size as a floor (the kernel carries the spawner's peak over exec).

usage: python3 bench/command_line_vs_peers.py [BUILD_FOLDER] [RUNS]   (default build/linux, 21)
environment: RECORDER_CPUS (default "6,7"), DESKTOP_CPUS (default "4,5"), CLI_CPUS ("2,3")
"""
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

from recorder_rig import Rig, wait_for

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/linux")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 21
PROGRAM = os.path.join(BUILD, "nurvo")
RECORDER_CPUS = os.environ.get("RECORDER_CPUS", "6,7")
DESKTOP_CPUS = os.environ.get("DESKTOP_CPUS", "4,5")
CLI_CPUS = os.environ.get("CLI_CPUS", "2,3")
CLIP_SECONDS = 40
CONFIG = """version = 3

[buffer]
seconds = 60

[video]
resolution = "720p"
fps = 60
bitrate_kbps = 20000
max_bitrate_kbps = 20000
keyframe_interval_secs = 1

[audio]
system_audio = true
microphone = false

[overlay]
enabled = false
sound = false

[updates]
auto = false
"""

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


def video_packets(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                          "-show_entries", "stream=nb_read_packets:format=duration", "-of", "json",
                          path], capture_output=True, text=True, check=True).stdout
    info = json.loads(out)
    return int(info["streams"][0]["nb_read_packets"]), float(info["format"]["duration"])


def cpu_list(cpus):
    found = set()
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        found.update(range(int(first), int(last or first) + 1))
    return found


def main():
    rig = Rig(BUILD, "nurvo-bench-cli-")
    try:
        rig.desktop(DESKTOP_CPUS, sound=True)
        rig.start(DESKTOP_CPUS, [os.path.join(BUILD, "media/linux/testing/nurvo_test_window"),
                                 "--title", "pattern", "--size", "1280x720", "--pattern"],
                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        rig.start_recorder(RECORDER_CPUS, CONFIG)
        code, out = rig.nurvo("start")
        if code != 0:
            raise SystemExit(f"nurvo start: {out}")
        if not wait_for(lambda: rig.status().get("buffered_seconds", 0) >= CLIP_SECONDS + 2, 90,
                        0.5):
            raise SystemExit(f"the recorder does not buffer: {rig.status()}")
        os.sched_setaffinity(0, cpu_list(CLI_CPUS))  # the commands inherit it
        env = rig.env
        work = rig.work
        client = os.path.join(work, "client")
        with open(client + ".c", "w", encoding="ascii") as source:
            source.write(C_CLIENT)
        subprocess.run(["cc", "-O2", "-o", client, client + ".c"], check=True)
        sockets = glob.glob(os.path.join(env["XDG_RUNTIME_DIR"], "nurvo", "*.sock"))
        if len(sockets) != 1:
            raise SystemExit(f"not one recorder socket: {sockets}")
        socket_path = sockets[0]
        line = json.dumps({"cmd": "status"}, separators=(",", ":")) + "\n"
        ours = json.loads(subprocess.run([PROGRAM, "status"], env=env, capture_output=True,
                                         check=True).stdout)
        theirs = json.loads(subprocess.run([client, socket_path, line], env=env,
                                           capture_output=True, check=True).stdout)
        status_less = sorted(set(ours) - set(theirs))
        status = alternate("nurvo status", lambda: spawn_timed([PROGRAM, "status"], env),
                           "C client", lambda: spawn_timed([client, socket_path, line], env))

        code, out = rig.nurvo("save", str(CLIP_SECONDS))
        saved = json.loads(out) if code == 0 else {}
        if saved.get("kind") != "clip":
            raise SystemExit(f"nurvo save: {out}")
        clip = saved["path"]
        # Beside the clips folder on the same disk, not in it: the library would take the copies
        # for clips and read them.
        folder = os.path.join(work, "copies")
        os.makedirs(folder)
        out_ours = os.path.join(folder, "cli-bench-ours.mp4")
        out_ffmpeg = os.path.join(folder, "cli-bench-ffmpeg.mp4")
        job = json.dumps({"input": clip, "output": out_ours, "start_ms": 25000,
                          "end_ms": 30000, "mode": "full", "max_bytes": None})
        ffmpeg = [shutil.which("ffmpeg"), "-nostdin", "-v", "error", "-y", "-ss", "25", "-to",
                  "30", "-i", clip, "-map", "0", "-c", "copy", out_ffmpeg]
        export = alternate("nurvo export", lambda: spawn_timed([PROGRAM, "export", job], env),
                           "ffmpeg -c copy", lambda: spawn_timed(ffmpeg, env))
        copied = video_packets(out_ours), video_packets(out_ffmpeg)
        source_info = video_packets(clip)
    finally:
        rig.stop_recorder()
        rig.finish()

    status_missed = status[2]["wall"] > 3 or bool(status_less)
    export_less = copied[1][0] < copied[0][0]
    export_missed = export[2]["wall"] > 0.5 or export_less
    print(f"ratios (median of {RUNS} pairs, A/B; lower is faster):")
    print(f"  nurvo status / C client:              wall {status[2]['wall']:.2f}x, "
          f"cpu {status[2]['cpu']:.2f}x  (goal: wall <= 3x)"
          f"{' MISSED' if status_missed else ''}"
          + (f" (the client's answer lacks {status_less})" if status_less else ""))
    print(f"  nurvo export (copy) / ffmpeg -c copy: wall {export[2]['wall']:.2f}x, "
          f"cpu {export[2]['cpu']:.2f}x  (goal: wall <= 0.5x; "
          f"{1 / export[2]['wall']:.1f}x faster){' MISSED' if export_missed else ''}"
          + (" (ffmpeg copied fewer video packets)" if export_less else ""))
    print("medians (min-max):")
    print(summary("nurvo status", status[0]))
    print(summary("C client    ", status[1]))
    print(summary("nurvo export", export[0]))
    print(summary("ffmpeg copy ", export[1]))
    print(f"  the recorder's clip: {source_info[0]} video packets, {source_info[1]:.3f} s; "
          f"copied: ours {copied[0][0]} packets, {copied[0][1]:.3f} s, ffmpeg's "
          f"{copied[1][0]} packets, {copied[1][1]:.3f} s")
    print(f"  the recorder buffering on CPUs {RECORDER_CPUS}, the commands on {CLI_CPUS}; "
          f"load average {os.getloadavg()[0]:.1f}")
    return 1 if status_missed or export_missed else 0


sys.exit(main())
