"""A full-session recording at its edges, through the real program on a private desktop (Xvfb,
openbox) and a private PulseAudio playing a tone:
- its start: ten sessions started on the pipe while the recorder is idle (the capture starts with
  the session, its picture before its sound) and ten while the buffer runs; in each file the
  first audio begins within one AAC frame (1024/48000 s) of the first picture (ffprobe);
- a full disk (root only): the clips folder on a 64 MiB tmpfs with 12 MiB free, a window of
  random pixels on screen so the session grows fast; the session runs into the full disk and is
  finished as a playable file (ffprobe, `ffmpeg -xerror`) holding at least what was recorded up
  to the failure less a few seconds, under its final name with no .part file; the log says
  what happened; the buffer keeps running and a save after space is freed works.

usage: session_edges.py PROGRAM TEST_WINDOW PRODUCT SOURCE_DIR
"""
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program, lines_with  # noqa: E402

PROGRAM, TEST_WINDOW, PRODUCT, SOURCE = sys.argv[1:5]
AAC_FRAME_S = 1024 / 48000
# Edit lists are written in milliseconds: half a millisecond of rounding on each side.
ROUNDING_S = 0.001
STARTS = 10
desktop = Desktop("nurvo-session-edges-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
CLIPS = os.path.join(desktop.work, "clips")
CONFIG = ("version = 3\n\n[buffer]\nseconds = 30\nalways = false\n\n[storage]\n"
          "clips_dir = \"{clips}\"\n\n[video]\nresolution = \"720p\"\nfps = 30\n"
          "bitrate_kbps = 12000\nmax_bitrate_kbps = 16000\n\n[overlay]\nenabled = false\n\n"
          "[updates]\nauto = false\n")


def streams_of(path):
    """[(codec_type, start_time)] by ffprobe, edit lists applied."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_type,start_time", "-of", "json", path],
                           capture_output=True, text=True)
    streams = json.loads(probe.stdout or "{}").get("streams", [])
    return [(s.get("codec_type"), float(s.get("start_time", "nan"))) for s in streams]


def media_of(path):
    """(codec names sorted, duration in seconds, ffprobe's errors, a full decode's errors)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of",
                            "json", path], capture_output=True, text=True)
    info = json.loads(probe.stdout or "{}")
    codecs = sorted(s.get("codec_name", "") for s in info.get("streams", []))
    duration = float(info.get("format", {}).get("duration", 0))
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f",
                             "null", "-"], capture_output=True, text=True)
    return codecs, duration, probe.stderr.strip(), decode.stderr.strip()[:300]


def start_session(offset):
    """Asks for a session; its final path once its file has opened, or None."""
    answer = program.request({"cmd": "start_recording"})
    check(answer.get("kind") == "recording_started", f"a session starts ({answer})")
    opened = wait_for(lambda: re.search(r"full-session recording started: (.*\.mp4)\n",
                                        program.log_since(offset)), 30, 0.05)
    return opened.group(1) if opened else None


def sound_gaps(road):
    """Sessions started `STARTS` times on `road`; each file's first audio less its first
    picture, in seconds."""
    gaps = []
    for number in range(STARTS):
        offset = len(program.log_text())
        final = start_session(offset)
        if not check(final is not None, f"{road}: session {number + 1} opens its file"):
            continue
        check(program.wait_status("recording_seconds", 2, 20), "it records 2 s")
        answer = program.request({"cmd": "stop_recording"})
        check(answer.get("kind") == "recording", f"it stops ({answer.get('kind')})")
        if not check(wait_for(lambda: os.path.isfile(final), 20), f"{final} is saved"):
            continue
        streams = dict(streams_of(final))
        if check("video" in streams and "audio" in streams, f"picture and sound ({streams})"):
            gaps.append(streams["audio"] - streams["video"])
        os.remove(final)
        if road == "idle":
            check(wait_for(lambda: (program.status() or {}).get("state") == "idle", 20),
                  "the recorder is idle again")
    print(f"{road}: first audio less first picture, ms: "
          f"{[round(gap * 1000, 1) for gap in gaps]}", flush=True)
    check(len(gaps) == STARTS and all(abs(gap) <= AAC_FRAME_S + ROUNDING_S for gap in gaps),
          f"{road}: every session's sound starts within one AAC frame of its picture")


def a_session_into_a_full_disk():
    print("-- a session into a full disk", flush=True)
    small = os.path.join(desktop.work, "small")
    os.makedirs(small)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "nurvo-test", small],
                             capture_output=True).returncode == 0
    if not mounted:
        print("skip: this user cannot mount a small tmpfs", flush=True)
        return
    try:
        # The filler lies beside the clips folder, where no listing looks.
        filler = os.path.join(small, "filler.bin")
        subprocess.run(["fallocate", "-l", str(52 * 1024 * 1024), filler], check=True)
        clips = os.path.join(small, "clips")
        os.makedirs(clips)
        answer = program.change_settings({("storage", "clips_dir"): clips,
                                          ("buffer", "always"): True})
        moved_to = answer.get("settings", {}).get("storage", {}).get("clips_dir")
        check(moved_to == clips, f"the clips folder moves to the tmpfs ({answer.get('kind')} "
                                 f"{answer.get('message', moved_to)})")
        noise = desktop.start("noise", [TEST_WINDOW, "--noise", "--size", "960x540"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        noise.stdout.readline()
        check(program.wait_status("buffered_seconds", 3, 30), "the buffer runs")

        offset = len(program.log_text())
        final = start_session(offset)
        if not check(final is not None, "the session opens its file"):
            return
        began = time.monotonic()
        failed = wait_for(
            lambda: lines_with(program.log_since(offset), "recording write failed"), 120, 0.05)
        failed_at = time.monotonic()
        check(bool(failed) and " ERROR " in failed[0] and "No space left on device" in failed[0],
              f"the write failure is logged ({failed})")
        kept = wait_for(lambda: lines_with(program.log_since(offset),
                                           "full-session recording kept up to a write failure"),
                        30, 0.1)
        check(bool(kept) and final in kept[0], f"the kept file is logged ({kept})")
        print("\n".join(kept or []), flush=True)
        check(os.path.isfile(final), f"the session is saved as {os.path.basename(final)}")
        parts = [n for n in os.listdir(clips) if n.endswith(".part")]
        check(parts == [], f"no .part file is left ({parts})")
        codecs, duration, probe_errors, decode_errors = media_of(final)
        check(codecs == ["aac", "h264"] and not probe_errors,
              f"ffprobe reads H.264 and AAC ({codecs} {probe_errors})")
        check(decode_errors == "", f"ffmpeg -xerror decodes it whole {decode_errors}")
        # What was recorded up to the failure, less the 4 MiB write buffer that did not fit
        # (under 3 s at 12 Mbit/s) and the room for the index.
        recorded = failed_at - began
        check(duration >= recorded - 5, f"it holds what was written less a few seconds "
                                        f"({duration:.1f} s of {recorded:.1f} s recorded)")
        noise.stdin.close()
        check(wait_for(lambda: (program.status() or {}).get("state") == "buffering", 10),
              "the buffer keeps running")
        status = program.status() or {}
        check(not status.get("recording_seconds"), f"the session has ended ({status})")

        os.remove(final)
        os.remove(filler)
        code, out, err = program.run("save", "5", "--json")
        answer = json.loads(out) if code == 0 and out.strip().startswith("{") else {}
        saved = answer.get("path") if answer.get("kind") == "clip" else None
        check(saved is not None and os.path.dirname(saved) == clips,
              f"a save after space is freed works ({code} {out.strip()[:200]} {err.strip()})")
        if saved:
            codecs, duration, probe_errors, decode_errors = media_of(saved)
            check(codecs == ["aac", "h264"] and not probe_errors and not decode_errors
                  and duration >= 4, f"the clip plays ({codecs} {duration:.1f} s)")
    finally:
        program.run("quit")
        wait_for(lambda: program.run("ping")[0] == 3, 15)
        subprocess.run(["umount", small])


ran_through = False
try:
    os.makedirs(CLIPS)
    program.write_config(CONFIG.format(clips=CLIPS))
    desktop.start_display(screen="1280x720x24")
    desktop.start_sound(SOURCE)
    nurvo = desktop.start("nurvo", [PROGRAM, "--tray"])
    if check(wait_for(lambda: program.run("ping")[0] == 0, 30), "the program answers ping"):
        print("-- sessions started while the recorder is idle", flush=True)
        sound_gaps("idle")
        print("-- sessions started while the buffer runs", flush=True)
        program.change_settings({("buffer", "always"): True})
        check(program.wait_status("buffered_seconds", 3, 30), "the buffer runs")
        sound_gaps("buffering")
        a_session_into_a_full_disk()
    ran_through = True
finally:
    sys.exit(program.finish(ran_through))
