#!/usr/bin/env python3
"""Run by hand (not in CI): the compact export's re-encode against ffmpeg doing the same plan.

The worker (`nurvo-export export JOB`, which hands the compact job to nurvo-reencode as the
recorder does) exports a range of a 1080p60 clip into the default 20 MB, which a stream copy
does not fit: it copies the range first, finds it too large, and re-encodes. ffmpeg then does
the same plan, read back from the worker's own output: the picture size and frame rate
(ffprobe), the x264 settings (the options string x264 writes into the stream: bitrate, buffer,
GOP, B-frames, and the preset from the subpixel-refinement level), Main profile, a closed GOP
without scene cuts and CBR HRD, bicubic scaling to NV12, AAC at the worker's bitrate, 48 kHz
stereo, into an MP4 file on the same disk.

The two run in alternation (A B, then B A, ...), each pinned with taskset to the same cores;
wall time from start to exit, CPU time (user + system, all threads) from wait4. Each set of
cores is measured on its own (default "2,3" and "2-7": cores 0 and 1 are left alone).

The ratios come first (worker / ffmpeg, medians of the pairs; lower is better): wall, goal at
most 1.0, at no more CPU; "MISSED" when either is above 1.0. The outputs are compared too, and
"MISSED" printed where the peer did less work or other work: its frame count, duration (within
one frame), profile, B-frames, x264 options and size (within 3 %) must match the worker's.

The source is a clip of a moving test picture with grain at 20 Mbit/s (High, 1 s GOP, AAC
160 kbit/s), made once with ffmpeg; --source uses a given clip instead (a clip the recorder
saved). --before WORKER runs an older build's nurvo-export as a third party in the same
alternation, so one run gives before and after.

usage: compact_export_vs_ffmpeg.py NURVO_EXPORT [--before NURVO_EXPORT] [--source CLIP]
       [--seconds 30] [--rounds 3] [--cpus 2,3 --cpus 2-7]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

GOAL = 1.0
SIZE_TOLERANCE = 0.03
# x264's presets by their subpixel refinement (subme), the one option each preset sets apart.
PRESETS = {0: "ultrafast", 1: "superfast", 2: "veryfast", 4: "faster", 6: "fast", 7: "medium"}


def make_source(path, seconds):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1920x1080:rate=60,noise=alls=12:allf=t", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", str(seconds), "-c:v", "libx264",
                    "-preset", "veryfast", "-profile:v", "high", "-bf", "0", "-g", "60", "-b:v",
                    "20M", "-maxrate", "20M", "-bufsize", "20M", "-c:a", "aac", "-b:a", "160k",
                    "-ac", "2", "-shortest", path], check=True)


def probe(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                           "stream=codec_type,profile,width,height,has_b_frames,avg_frame_rate,"
                           "nb_read_frames,bit_rate,sample_rate,channels:format=duration,size",
                           "-of", "json", path], capture_output=True, text=True, check=True)
    info = json.loads(done.stdout)
    streams = {s["codec_type"]: s for s in info["streams"]}
    return streams, info["format"]


def x264_options(path):
    """The options string libx264 wrote into the stream's first SEI."""
    with open(path, "rb") as clip:
        found = re.search(rb"x264 - core [^\0]*? options: ([^\0]*)", clip.read(1 << 22))
    if not found:
        return {}
    return dict(item.split("=", 1) for item in found.group(1).decode().split() if "=" in item)


def run_timed(command, cpus, env, out):
    """Runs `command` pinned to `cpus`; returns (wall seconds, CPU seconds, exit status, stdout)."""
    started = time.monotonic()
    process = subprocess.Popen(["taskset", "-c", cpus, *command], env=env, stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    stderr = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    return wall, usage.ru_utime + usage.ru_stime, process.returncode, stderr


class Worker:
    def __init__(self, program, name, source, seconds, work, env):
        self.name = name
        self.program = program
        self.output = os.path.join(work, f"{name}.mp4")
        self.events = os.path.join(work, f"{name}.events")
        self.job = json.dumps({"input": source, "output": self.output, "start_ms": 0,
                               "end_ms": seconds * 1000, "mode": "compact"})
        self.env = env

    def run(self, cpus):
        with open(self.events, "w") as events:
            wall, cpu, code, stderr = run_timed([self.program, "export", self.job], cpus,
                                                self.env, events)
        lines = open(self.events).read().splitlines()
        done = json.loads(lines[-1]) if lines else {}
        if code != 0 or not done.get("done", {}).get("reencoded"):
            sys.exit(f"{self.name}: the export failed or did not re-encode: {lines[-1:]} {stderr}")
        return wall, cpu


class Peer:
    """ffmpeg with the plan the worker's output shows."""

    def __init__(self, reference, source, seconds, work, env):
        self.name = "ffmpeg"
        self.output = os.path.join(work, "ffmpeg.mp4")
        streams, _ = probe(reference)
        video, audio = streams["video"], streams.get("audio")
        options = x264_options(reference)
        self.plan = dict(width=video["width"], height=video["height"],
                         rate=video["avg_frame_rate"], bitrate=int(options["bitrate"]),
                         buffer=int(options["vbv_bufsize"]), keyint=int(options["keyint"]),
                         bframes=int(options["bframes"]),
                         preset=PRESETS.get(int(options["subme"]), "veryfast"),
                         audio=None)
        if audio:
            # The worker's AAC bitrates are 64, 96 or 128 kbit/s; the stream's average lies near.
            measured = int(audio["bit_rate"])
            self.plan["audio"] = min((64_000, 96_000, 128_000), key=lambda b: abs(b - measured))
        p = self.plan
        self.command = [
            "ffmpeg", "-nostdin", "-v", "error", "-y", "-t", str(seconds), "-i", source,
            "-vf", f"scale={p['width']}:{p['height']}:flags=bicubic,format=nv12",
            "-r", p["rate"], "-c:v", "libx264", "-preset", p["preset"], "-profile:v", "main",
            "-bf", str(p["bframes"]), "-g", str(p["keyint"]), "-flags", "+cgop",
            "-x264-params", "scenecut=0:nal-hrd=cbr", "-b:v", f"{p['bitrate']}k",
            "-maxrate", f"{p['bitrate']}k", "-bufsize", f"{p['buffer']}k"]
        if p["audio"]:
            self.command += ["-c:a", "aac", "-b:a", str(p["audio"]), "-ar", "48000", "-ac", "2"]
        else:
            self.command += ["-an"]
        self.command += [self.output]
        self.env = env

    def run(self, cpus):
        wall, cpu, code, stderr = run_timed(self.command, cpus, self.env, subprocess.DEVNULL)
        if code != 0:
            sys.exit(f"ffmpeg failed: {stderr}")
        return wall, cpu


def differences(ours, theirs):
    """What the peer's output does differently from ours ("" when it did the same work)."""
    found = []
    (sv, fv), (so, fo) = probe(ours), probe(theirs)
    a, b = sv["video"], so["video"]
    for key in ("width", "height", "profile", "has_b_frames", "nb_read_frames", "avg_frame_rate"):
        if a.get(key) != b.get(key):
            found.append(f"{key} {a.get(key)} vs {b.get(key)}")
    frame = 1 / Fraction(a["avg_frame_rate"])
    if abs(float(fv["duration"]) - float(fo["duration"])) > frame + 1e-6:
        found.append(f"duration {fv['duration']} vs {fo['duration']}")
    if ("audio" in sv) != ("audio" in so):
        found.append("audio in one only")
    size_a, size_b = int(fv["size"]), int(fo["size"])
    if abs(size_a - size_b) > SIZE_TOLERANCE * size_a:
        found.append(f"size {size_a} vs {size_b} bytes")
    xa, xb = x264_options(ours), x264_options(theirs)
    ignored = {"threads", "lookahead_threads", "sliced_threads"}  # each sizes them by the cores
    changed = sorted(k for k in set(xa) | set(xb) if k not in ignored and xa.get(k) != xb.get(k))
    if changed:
        found.append("x264 " + ", ".join(f"{k} {xa.get(k)} vs {xb.get(k)}" for k in changed))
    return "; ".join(found)


def measure(parties, cpus, rounds):
    figures = {p.name: [] for p in parties}
    for number in range(rounds):
        order = parties if number % 2 == 0 else list(reversed(parties))
        for party in order:
            figures[party.name].append(party.run(cpus))
    return figures


def median_ratio(figures, a, b, index):
    return statistics.median(x[index] / y[index] for x, y in zip(figures[a], figures[b]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("worker")
    parser.add_argument("--before")
    parser.add_argument("--source")
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpus", action="append")
    args = parser.parse_args()
    cpu_sets = args.cpus or ["2,3", "2-7"]

    work = tempfile.mkdtemp(prefix="nurvo-compact-bench-")
    try:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
        source = os.path.abspath(args.source) if args.source else os.path.join(work, "source.mp4")
        if not args.source:
            make_source(source, args.seconds)
        with open(source, "rb") as clip:  # into the page cache before the first round
            while clip.read(1 << 24):
                pass
        worker = Worker(os.path.abspath(args.worker), "worker", source, args.seconds, work, env)
        worker.run(cpu_sets[0])
        peer = Peer(worker.output, source, args.seconds, work, env)
        parties = [worker, peer]
        if args.before:
            parties.append(Worker(os.path.abspath(args.before), "before", source, args.seconds,
                                  work, env))
        p = peer.plan
        print(f"plan (from the worker's output): {p['width']}x{p['height']} at {p['rate']} fps, "
              f"{p['bitrate']} kbit/s CBR, {p['preset']}, Main, B {p['bframes']}, GOP "
              f"{p['keyint']}, AAC {p['audio']}; {args.seconds} s of {source}")

        missed = False
        results = []
        for cpus in cpu_sets:
            load = os.getloadavg()[0]
            figures = measure(parties, cpus, args.rounds)
            results.append((cpus, load, os.getloadavg()[0], figures))
            for party in parties[:1] + parties[2:]:
                wall = median_ratio(figures, party.name, "ffmpeg", 0)
                cpu = median_ratio(figures, party.name, "ffmpeg", 1)
                bad = wall > GOAL or cpu > GOAL
                missed |= bad and party is worker
                print(f"cores {cpus}: {party.name} / ffmpeg wall {wall:.2f}x, CPU {cpu:.2f}x "
                      f"(goal at most {GOAL:.1f}x both){' MISSED' if bad else ''}", flush=True)
        different = differences(worker.output, peer.output)
        if different:
            missed = True
            print(f"the peer's output differs: {different} MISSED")
        else:
            print("the outputs match: frames, duration, profile, B-frames, x264 options, size "
                  f"within {SIZE_TOLERANCE:.0%}")
        print()
        for cpus, load_before, load_after, figures in results:
            print(f"cores {cpus} (load average {load_before:.1f} -> {load_after:.1f}), "
                  f"{args.rounds} rounds in alternation:")
            for name, runs in figures.items():
                walls = ", ".join(f"{w:.2f}" for w, _ in runs)
                cpus_used = ", ".join(f"{c:.2f}" for _, c in runs)
                busy = statistics.median(c / w for w, c in runs)
                print(f"  {name:7s} wall {walls} s; CPU {cpus_used} s; {busy:.2f} cores busy")
        return 1 if missed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
