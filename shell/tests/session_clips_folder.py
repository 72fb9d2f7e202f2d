"""A full-session recording whose clips folder cannot take it, through the real program on a
private desktop (Xvfb, openbox):
- a read-only clips folder (a read-only tmpfs mounted over it; root only, as permissions do not
  stop root): `nurvo record` exits 1 with the reason, the log says it at ERROR, and the status
  shows no recording;
- the clips folder renamed away while a session records: `nurvo record` (the stop) answers the
  saved session in the folder's new place, where it plays (ffprobe, `ffmpeg -xerror`), with no
  part file left, and the log says where it went.

usage: session_clips_folder.py PROGRAM PRODUCT
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program, lines_with  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
desktop = Desktop("nurvo-session-folder-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
VIDEOS = os.path.join(desktop.work, "videos")
CLIPS = os.path.join(VIDEOS, "clips")
MOVED = os.path.join(VIDEOS, "moved")
CONFIG = ("version = 3\n\n[storage]\nclips_dir = {clips}\n\n[video]\nresolution = \"720p\"\n"
          "fps = 30\n\n[audio]\nsystem_audio = false\nmicrophone = false\n\n[overlay]\n"
          "enabled = false\n\n[updates]\nauto = false\n")


def record():
    """`nurvo record --json`: (exit code, its answer)."""
    code, out, _ = program.run("record", "--json")
    return code, json.loads(out) if out.strip().startswith("{") else {}


def plays(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                            "csv=p=0", path], capture_output=True, text=True)
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f",
                             "null", "-"], capture_output=True, text=True)
    duration = float(probe.stdout.strip() or 0)
    check(probe.returncode == 0 and not probe.stderr and duration >= 3,
          f"ffprobe reads it ({duration:.1f} s) {probe.stderr.strip()}")
    check(decode.returncode == 0 and not decode.stderr,
          f"ffmpeg -xerror decodes it whole {decode.stderr.strip()[:300]}")


def a_read_only_folder():
    print("-- a read-only clips folder", flush=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=16m", "nurvo-test", CLIPS],
                             capture_output=True).returncode == 0
    if not mounted:
        print("skip: this user cannot mount a tmpfs", flush=True)
        return
    try:
        offset = len(program.log_text())
        code, answer = record()
        message = answer.get("message", "")
        check(code == 1 and answer.get("kind") == "error" and
              message.startswith(f"cannot create {CLIPS}/Nurvo Session ") and
              message.endswith(".mp4: Read-only file system (os error 30)"),
              f"nurvo record exits 1 with the reason ({code} {answer})")
        status = program.status() or {}
        check(status.get("state") == "idle" and status.get("recording_seconds") is None,
              f"the status shows no recording ({status.get('state')} "
              f"{status.get('recording_seconds')})")
        errors = lines_with(program.log_since(offset), " ERROR ")
        check(len(errors) == 1 and errors[0].endswith(message),
              f"the log says it at ERROR ({errors})")
        check(not lines_with(program.log_since(offset), "full-session recording requested"),
              "no session is requested")
    finally:
        subprocess.run(["umount", CLIPS])


def a_folder_renamed_away():
    print("-- the clips folder renamed away while a session records", flush=True)
    offset = len(program.log_text())
    code, answer = record()
    check(code == 0 and answer.get("kind") == "recording_started",
          f"nurvo record starts a session ({code} {answer})")
    check(program.wait_status("recording_seconds", 4, 30), "it records 4 s")
    os.rename(CLIPS, MOVED)
    code, answer = record()
    clip = answer.get("clip") or {}
    path = clip.get("path", "")
    check(code == 0 and answer.get("kind") == "recording" and os.path.dirname(path) == MOVED,
          f"the stop answers the session in the folder's new place ({code} {answer})")
    if os.path.isfile(path):
        plays(path)
    left = sorted(os.listdir(MOVED))
    check(left == [os.path.basename(path)], f"no part file is left ({left})")
    moved = lines_with(program.log_since(offset), "was moved or renamed while it was recorded")
    check(len(moved) == 1 and " WARN " in moved[0] and moved[0].endswith(path),
          f"the log says where it went ({moved})")
    print("\n".join(moved), flush=True)


ran_through = False
try:
    os.makedirs(CLIPS)
    program.write_config(CONFIG.format(clips=json.dumps(CLIPS)))
    desktop.start_display(screen="1280x720x24")
    desktop.start("nurvo", [PROGRAM, "--tray"])
    if check(wait_for(lambda: program.run("ping")[0] == 0, 30), "the program answers ping"):
        a_read_only_folder()
        a_folder_renamed_away()
        check(program.quit(), "the program quits")
    ran_through = True
finally:
    sys.exit(program.finish(ran_through))
