"""What the user recorded when the program ends, through the real program on a private desktop
(Xvfb, openbox, trayer) and a private PulseAudio playing a tone: a full-session recording running
when the program is ended by `nurvo quit`, SIGTERM, a hang-up (SIGHUP) or the tray's Quit is
finished under its final name (no .part file), plays whole as H.264 and AAC for the seconds
recorded, and the log has its "full-session recording saved" line; the program exits 0 within
10 s. Then the program
is killed outright (SIGKILL) during a session and a 60 s clip save: the next start removes the
clip's .part file with one INFO line, keeps the session's and names it in a WARN line and in the
abnormal-exit report. Last, a save into a full clips folder (a 32 KiB tmpfs; root only) is
answered on the pipe with the disk's error, and the log has that line too.

usage: recordings_at_exit.py PROGRAM PRODUCT SOURCE_DIR
"""
import json
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program, lines_with  # noqa: E402

PROGRAM, PRODUCT, SOURCE = sys.argv[1:4]
desktop = Desktop("nurvo-at-exit-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
CLIPS = os.path.join(desktop.work, "clips")
CONFIG = ("version = 3\n\n[buffer]\nseconds = 60\nalways = true\n\n[storage]\n"
          "clips_dir = \"{clips}\"\n\n[video]\nresolution = \"720p\"\nfps = 30\n"
          "bitrate_kbps = 3000\nmax_bitrate_kbps = 4000\n\n[updates]\nauto = false\n")


def part_files():
    return sorted(n for n in os.listdir(CLIPS) if n.endswith(".part"))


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


def start_program():
    """The program in the tray, once it answers; None when it does not."""
    process = desktop.start("nurvo", [PROGRAM, "--tray"])
    if not check(wait_for(lambda: program.run("ping")[0] == 0, 30), "the program answers ping"):
        return None
    return process


def start_session(offset):
    """A session started by the pipe's start_recording: its final path once its file has opened
    (or None), and on the test's clock the earliest and the latest moment its file can have
    begun. The file begins at the first video keyframe after the request; the earliest is the
    request, the latest comes from the first status that shows the file under way: its
    recording_seconds before that status was answered."""
    sent = time.monotonic()
    answer = program.request({"cmd": "start_recording"})
    check(answer.get("kind") == "recording_started", f"a session starts ({answer})")

    def under_way():
        status = program.request({"cmd": "status"})
        answered = time.monotonic()
        seconds = status.get("recording_seconds") or 0
        return answered - seconds if seconds > 0 else None

    latest = wait_for(under_way, 20)
    check(latest is not None, "the status shows the session under way")
    opened = wait_for(lambda: re.search(r"full-session recording started: (.*\.mp4)\n",
                                        program.log_since(offset)), 20)
    check(bool(opened), "the session file opens")
    return (opened.group(1) if opened else None), sent, latest or sent


def tray_icon_centre():
    """The centre of the program's icon in trayer, once its geometry has settled."""
    seen = []

    def icon():
        for window in desktop.tool("xdotool", "search", "--onlyvisible", "--classname",
                                   "nurvo").split():
            if desktop.tool("xdotool", "getwindowname", window).strip() == PRODUCT:
                x, y, width, height = desktop.geometry(window)
                return (x + width // 2, y + height // 2) if width > 1 else None
        return None

    def settled():
        seen.append(icon())
        return len(seen) >= 4 and seen[-1] is not None and len(set(seen[-4:])) == 1

    return seen[-1] if wait_for(settled, 20, 0.25) else None


def quit_from_tray(process):
    centre = tray_icon_centre()
    if not check(centre is not None, "the icon is in the tray"):
        return time.monotonic()
    x, y = (str(v) for v in centre)
    before = set(desktop.tool("xdotool", "search", "--onlyvisible", "--pid",
                              str(process.pid)).split())
    desktop.tool("xdotool", "mousemove", x, y, "click", "3")
    check(wait_for(lambda: set(desktop.tool("xdotool", "search", "--onlyvisible", "--pid",
                                            str(process.pid)).split()) - before, 10),
          "the right click maps the menu")
    # From no selection, Up selects the menu's last item: Quit.
    sent = time.monotonic()
    desktop.tool("xdotool", "key", "Up", "Return")
    return sent


def quit_command(process):
    sent = time.monotonic()
    program.run("quit")
    return sent


def terminate(process):
    sent = time.monotonic()
    process.send_signal(signal.SIGTERM)
    return sent


def hang_up(process):
    """What closing the terminal the program runs in sends it."""
    sent = time.monotonic()
    process.send_signal(signal.SIGHUP)
    return sent


# Each ends the program and returns the test's clock when it asked for the end.
ROADS = {"nurvo quit": quit_command, "SIGTERM": terminate, "SIGHUP": hang_up,
         "the tray's Quit": quit_from_tray}


def session_ended_by(road):
    print(f"-- a session ended by {road}", flush=True)
    offset = len(program.log_text())
    process = start_program()
    if process is None:
        return
    final, began_earliest, began_latest = start_session(offset)
    if final is None:
        return
    check(program.wait_status("recording_seconds", 4, 15), "the session records 4 s")
    end_asked = ROADS[road](process)
    try:
        code = process.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    exited = time.monotonic()
    check(code == 0, f"{road} ends the program with 0 within 10 s ({code}, "
                     f"{exited - end_asked:.1f} s)")
    check(os.path.isfile(final), f"the session is saved as {os.path.basename(final)}")
    check(part_files() == [], f"no .part file is left ({part_files()})")
    codecs, duration, probe_errors, decode_errors = media_of(final)
    check(codecs == ["aac", "h264"] and not probe_errors,
          f"ffprobe reads H.264 and AAC ({codecs} {probe_errors})")
    # By the test's clock the session recorded at least from its latest possible beginning to
    # the request to end, at most from its earliest to the program's exit.
    least, most = end_asked - began_latest, exited - began_earliest
    check(least - 1 <= duration <= most + 1,
          f"it lasts the recorded seconds ({duration:.2f} s; recorded {least:.2f} to "
          f"{most:.2f} s)")
    check(decode_errors == "", f"ffmpeg -xerror decodes it whole {decode_errors}")
    check(f"full-session recording saved: {final} (" in program.log_since(offset),
          "the log has its 'full-session recording saved' line")
    os.remove(final)


CLIP_PART = re.compile(r"Nurvo \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}.*\.mp4\.part")


def killed_during_a_save():
    """A session and a 60 s save running when the program is killed outright; the session's
    part file and the clip's, or None."""
    print("-- killed during a session and a save", flush=True)
    offset = len(program.log_text())
    process = start_program()
    if process is None:
        return None
    final, _, _ = start_session(offset)
    check(program.wait_status("buffered_seconds", 20, 40), "the buffer holds 20 s")
    clip_part = None
    for _ in range(10):
        save = subprocess.Popen([PROGRAM, "save", "60"], env=desktop.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while clip_part is None and save.poll() is None:
            clip_part = next((n for n in os.listdir(CLIPS) if CLIP_PART.fullmatch(n)), None)
        if clip_part is not None:
            process.kill()
            break
        save.wait()
    process.wait()
    save.wait()
    check(clip_part is not None, f"the program is killed while it writes {clip_part}")
    session_part = os.path.splitext(final or "?")[0] + ".mp4.part"
    check(os.path.isfile(session_part), f"the session's {os.path.basename(session_part)} is left")
    return (session_part, os.path.join(CLIPS, clip_part)) if clip_part else None


def the_next_start(session_part, clip_part):
    print("-- the next start", flush=True)
    offset = len(program.log_text())
    process = start_program()
    if process is None:
        return None
    log = program.log_since(offset)
    check(not os.path.exists(clip_part), "the clip's .part file is removed")
    removed = lines_with(log, "davive::clips: removed an unfinished clip file of an earlier run: ")
    check(len(removed) == 1 and " INFO " in removed[0] and removed[0].endswith(clip_part),
          f"one INFO line names it ({removed})")
    check(os.path.isfile(session_part), "the session's .part file is kept")
    kept = lines_with(log, "davive::clips: an unfinished full-session recording was left: ")
    check(len(kept) == 1 and " WARN " in kept[0] and kept[0].endswith(session_part),
          f"a WARN line names it ({kept})")
    reports = os.path.join(program.data_dir, "crash-reports")
    texts = [open(os.path.join(reports, n), encoding="utf-8").read()
             for n in sorted(os.listdir(reports)) if n.endswith("-abnormal-exit.txt")] \
        if os.path.isdir(reports) else []
    check(len(texts) == 1 and "an unfinished full-session recording was left: "
          f"{os.path.basename(session_part)}\n" in texts[0],
          f"the abnormal-exit report names it ({len(texts)} reports)")
    return process


def a_save_on_a_full_disk(process):
    print("-- a save into a full clips folder", flush=True)
    small = os.path.join(desktop.work, "small")
    os.makedirs(small)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=32k", "nurvo-test", small],
                             capture_output=True).returncode == 0
    if not mounted:
        print("skip: this user cannot mount a small tmpfs", flush=True)
        return
    try:
        offset = len(program.log_text())
        answer = program.change_settings({("storage", "clips_dir"): small})
        moved_to = answer.get("settings", {}).get("storage", {}).get("clips_dir")
        check(moved_to == small, f"the clips folder moves to the tmpfs ({answer.get('kind')} "
                                 f"{answer.get('message', moved_to)})")
        # The program has just started: a save now could be refused as still filling, or fit
        # the 32 KiB. Five seconds of 160 kbps sound alone are 100 kB.
        check(program.wait_status("buffered_seconds", 5, 30), "the buffer holds 5 s")
        answer = program.request({"cmd": "save_clip", "seconds": 30})
        text = "could not write the clip: No space left on device"
        check(answer.get("kind") == "error" and answer.get("message", "").startswith(text),
              f"the pipe answers the disk's error ({answer})")
        logged = lines_with(program.log_since(offset),
                            f"davive::requests: save_clip failed: {text}")
        check(len(logged) == 1 and " WARN " in logged[0], f"nurvo.log has the failure too "
                                                          f"({logged})")
        check(os.listdir(small) == [], f"nothing is left on the full disk ({os.listdir(small)})")
    finally:
        program.run("quit")
        process.wait(10)
        subprocess.run(["umount", small])


ran_through = False
try:
    os.makedirs(CLIPS)
    program.write_config(CONFIG.format(clips=CLIPS))
    desktop.start_display(screen="1280x720x24")
    desktop.start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "request", "--height", "32", "--SetDockType", "true",
                             "--transparent", "false"])
    desktop.start_sound(SOURCE)

    for road in ROADS:
        session_ended_by(road)
    left = killed_during_a_save()
    if left:
        process = the_next_start(*left)
        if process is not None:
            a_save_on_a_full_disk(process)
    ran_through = True
finally:
    sys.exit(program.finish(ran_through))
