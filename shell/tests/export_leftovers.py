"""Exports through the real program on a private desktop (Xvfb, openbox), its window driven by
WebKitWebDriver and the save dialog by xdotool, over a clips folder of ffmpeg-made clips:

- In the save dialog of "Export in full quality" the clip's own file is chosen (its full path
  typed, the overwrite confirmed): the export answers "the output file is the input file" and
  the clip is unchanged (sha256); a bare name typed lands in the user's videos folder, where the
  dialog opened.
- While a compact "(trim)" export of a 40 s clip runs in its worker (held with SIGSTOP, so that
  a fast machine cannot finish it first), `nurvo library --json`
  never lists a file of it (the recorder's "… (trim).mp4.part", the worker's "….{pid}.partial").
- The recorder killed outright (SIGKILL) during that export: its worker, whose parent has gone,
  removes its temporary at once; the next start removes the recorder's "(trim).mp4.part" with
  one INFO line.
- The recorder and its worker both killed outright: the next start removes both files, with one
  INFO line each.
- The same two for an export to a file the user chose in the save dialog, in the videos folder
  (outside the clips folder, which the start's tidy never looks at): the next start finds the
  export's record in the data folder and removes its "out.mp4.part" (and the worker's
  temporary), one INFO line each, and the record; the user's own files beside them stay.

usage: export_leftovers.py PROGRAM PRODUCT
"""
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
desktop = Desktop("nurvo-export-leftovers-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
CLIPS = os.path.join(desktop.work, "clips")
VIDEOS = os.path.join(desktop.env["HOME"], "Videos")
BIG = "big.mp4"
SMALL = "X.mp4"
RESERVED = "big (trim).mp4.part"
FILE_RESERVED = "out.mp4.part"
RECORDS = "export-reservations"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], check=True, timeout=300)


def make_clips():
    staging = os.path.join(desktop.work, "staging")
    os.makedirs(staging)
    sources = ["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=60", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=48000"]
    coding = ["-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt",
              "yuv420p", "-c:a", "aac", "-movflags", "+faststart"]
    ffmpeg(*sources, "-t", "40", *coding, "-b:v", "8M", os.path.join(staging, BIG))
    ffmpeg(*sources, "-t", "4", *coding, os.path.join(staging, SMALL))
    for name in os.listdir(staging):
        os.rename(os.path.join(staging, name), os.path.join(CLIPS, name))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def start_call(session, job, request):
    """Starts clip_export; its answer lands in window.answers[job]."""
    session.run("window.answers = window.answers || {}; delete window.answers[arguments[0]];"
                "window.__NURVO_HOST__.invoke('clip_export', {job: arguments[0],"
                " request: arguments[1]}).then("
                "(v) => { window.answers[arguments[0]] = ['ok', v]; },"
                "(e) => { window.answers[arguments[0]] = ['error', e]; });", job, request)


def answer_of(session, job, seconds=60):
    return wait_for(lambda: session.run("return (window.answers || {})[arguments[0]] || null;",
                                        job), seconds, 0.1)


def type_in_save_dialog(text, confirm_replace=False):
    dialog = wait_for(lambda: desktop.windows_titled("Export the clip in full quality"), 15)
    if not check(bool(dialog), "the save dialog opens"):
        return
    desktop.tool("xdotool", "windowactivate", "--sync", dialog[-1])
    time.sleep(0.5)
    desktop.tool("xdotool", "key", "ctrl+a")
    desktop.tool("xdotool", "type", "--delay", "20", text)
    time.sleep(0.3)
    desktop.tool("xdotool", "key", "Return")
    if confirm_replace:
        # GTK asks whether to replace the existing file: its "_Replace" button.
        time.sleep(1.0)
        desktop.tool("xdotool", "key", "alt+r")


def the_clip_itself(session):
    print("-- the clip itself as the export's file", flush=True)
    clip = os.path.join(CLIPS, SMALL)
    before = sha256(clip)
    request = {"id": SMALL, "start_ms": 1000, "end_ms": 3000, "mode": "full", "target": "file",
               "dest": "X.mp4"}
    start_call(session, "same", request)
    type_in_save_dialog(clip, confirm_replace=True)
    answer = answer_of(session, "same")
    check(answer == ["error", "the output file is the input file"],
          f"choosing the clip's own file is refused ({answer})")
    check(sha256(clip) == before, "the clip is unchanged (sha256)")
    files = sorted(n for n in os.listdir(CLIPS) if os.path.isfile(os.path.join(CLIPS, n))
                   and n != "library.json")
    check(files == sorted([BIG, SMALL]), f"nothing else is written in the clips folder ({files})")

    start_call(session, "bare", request)
    type_in_save_dialog("typed name.mp4")
    answer = answer_of(session, "bare")
    target = os.path.join(VIDEOS, "typed name.mp4")
    check(answer is not None and answer[0] == "ok" and os.path.isfile(target),
          f"a bare name lands in the videos folder, where the dialog opened ({answer})")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def parent_of(pid):
    with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def running(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def listed_ids():
    code, out, _ = program.run("library", "--json")
    if code != 0:
        return None
    return [clip.get("id") for clip in json.loads(out).get("clips", [])]


def an_export_killed(session, also_the_worker, to_file=False):
    """Starts the compact export of the big clip, to the library ("(trim)") or to "out.mp4" in
    the videos folder, and kills the recorder (and first its worker) outright once the worker
    writes: the worker's temporary's name, or None."""
    folder, reserved = (VIDEOS, FILE_RESERVED) if to_file else (CLIPS, RESERVED)
    pattern = re.compile(re.escape(reserved) + r"\.(\d+)\.partial")
    request = {"id": BIG, "start_ms": 1500, "end_ms": 31500, "mode": "compact",
               "target": "file" if to_file else "library"}
    start_call(session, "big", request)
    if to_file:
        # The user's own "out.mp4" is there: the dialog asks before the export may replace it.
        type_in_save_dialog(os.path.join(VIDEOS, "out.mp4"), confirm_replace=True)
    temporary = wait_for(lambda: next((n for n in os.listdir(folder)
                                       if pattern.fullmatch(n)), None), 30, 0.05)
    if not check(temporary is not None, f"the worker writes its temporary ({os.listdir(folder)})"):
        return None
    check(not temporary.endswith(".mp4"), f"its name does not end in .mp4 ({temporary})")
    worker = int(pattern.fullmatch(temporary).group(1))
    # Held, so that a fast machine cannot finish the export while the listings are taken.
    os.kill(worker, signal.SIGSTOP)
    listings = []
    for _ in range(3):
        ids = listed_ids()
        listings.append(ids)
        time.sleep(0.2)
    check(all(ids is not None and not any(".part" in i for i in ids) for ids in listings),
          f"the listing never shows a file of the running export ({listings})")
    check(running(worker) and os.path.exists(os.path.join(folder, temporary)),
          "the export still runs after the listings")
    recorder = parent_of(worker)
    if also_the_worker:
        os.kill(worker, signal.SIGKILL)
    os.kill(recorder, signal.SIGKILL)
    check(wait_for(lambda: not running(recorder), 10), "the recorder has ended")
    if not also_the_worker:
        os.kill(worker, signal.SIGCONT)
    check(wait_for(lambda: not running(worker), 10), "the worker has ended")
    return temporary


def the_next_start(expected, folder=CLIPS):
    """Starts the program in the tray and checks the INFO lines of the files removed from
    `folder`, and that no export record is left."""
    offset = len(program.log_text())
    process = desktop.start("nurvo", [PROGRAM, "--tray"])
    check(wait_for(lambda: program.run("ping")[0] == 0, 30), "the program starts again")
    log = program.log_text()[offset:]
    for name, text in expected:
        path = os.path.join(folder, name)
        lines = [line for line in log.splitlines() if line.endswith(": " + path) and text in line]
        check(len(lines) == 1 and " INFO " in lines[0],
              f"the start removes {name} with one INFO line ({lines})")
        print("   " + (lines[0] if lines else "(no line)"), flush=True)
        check(not os.path.exists(path), f"{name} is gone")
    records = os.path.join(program.data_dir, RECORDS)
    left = os.listdir(records) if os.path.isdir(records) else []
    check(not left, f"no export record is left ({left})")
    check(program.quit(), "the program quits")
    process.wait(timeout=20)


def scenario(port):
    session = program.session(port)
    try:
        check(wait_for(lambda: session.run(
            "return document.querySelectorAll('#grid .clip-card').length;") == 2, 30),
            "the page lists the two clips")
        the_clip_itself(session)

        print("-- the recorder killed during an export", flush=True)
        temporary = an_export_killed(session, also_the_worker=False)
        if temporary is not None:
            check(wait_for(lambda: not os.path.exists(os.path.join(CLIPS, temporary)), 5),
                  "the worker, its parent gone, removes its temporary")
            check(os.path.exists(os.path.join(CLIPS, RESERVED)),
                  "the recorder's reserved output is left")
    finally:
        session.close()
    the_next_start([(RESERVED, "removed an unfinished export of an earlier run")])

    print("-- the recorder and its worker killed during an export", flush=True)
    session = program.session(port)
    try:
        check(wait_for(lambda: session.run(
            "return document.querySelectorAll('#grid .clip-card').length;") >= 2, 30),
            "the page lists the clips")
        temporary = an_export_killed(session, also_the_worker=True)
    finally:
        session.close()
    if temporary is not None:
        check(os.path.exists(os.path.join(CLIPS, temporary)), "the worker's temporary is left")
        the_next_start([(RESERVED, "removed an unfinished export of an earlier run"),
                        (temporary, "removed the temporary file of an export worker of an "
                         "earlier run")])

    print("-- the recorder killed during an export to a file outside the clips folder",
          flush=True)
    mine = ["out.mp4", "out.mp4.part.old", "notes.partial"]  # the user's own, never touched
    for name in mine:
        with open(os.path.join(VIDEOS, name), "w", encoding="utf-8") as f:
            f.write("the user's")
    session = program.session(port)
    try:
        check(wait_for(lambda: session.run(
            "return document.querySelectorAll('#grid .clip-card').length;") >= 2, 30),
            "the page lists the clips")
        temporary = an_export_killed(session, also_the_worker=False, to_file=True)
        if temporary is not None:
            check(wait_for(lambda: not os.path.exists(os.path.join(VIDEOS, temporary)), 5),
                  "the worker, its parent gone, removes its temporary")
            check(os.path.exists(os.path.join(VIDEOS, FILE_RESERVED)),
                  "the recorder's reservation is left in the videos folder")
    finally:
        session.close()
    the_next_start([(FILE_RESERVED, "removed an unfinished export of an earlier run")], VIDEOS)

    print("-- the recorder and its worker killed during an export to a file", flush=True)
    session = program.session(port)
    try:
        check(wait_for(lambda: session.run(
            "return document.querySelectorAll('#grid .clip-card').length;") >= 2, 30),
            "the page lists the clips")
        temporary = an_export_killed(session, also_the_worker=True, to_file=True)
    finally:
        session.close()
    if temporary is not None:
        check(os.path.exists(os.path.join(VIDEOS, temporary)), "the worker's temporary is left")
        the_next_start([(FILE_RESERVED, "removed an unfinished export of an earlier run"),
                        (temporary, "removed the temporary file of an export worker of an "
                         "earlier run")], VIDEOS)
    left = sorted(os.listdir(VIDEOS))
    check(left == sorted(mine + ["typed name.mp4"]),
          f"the user's own files in the videos folder stay ({left})")
    with open(os.path.join(VIDEOS, "out.mp4"), encoding="utf-8") as f:
        check(f.read() == "the user's", "the user's out.mp4 is unchanged")


def main():
    ran_through = False
    try:
        os.makedirs(CLIPS)
        os.makedirs(VIDEOS)
        make_clips()
        program.write_config(f"version = 3\n\n[storage]\nclips_dir = {json.dumps(CLIPS)}\n\n"
                             "[audio]\nsystem_audio = false\nmicrophone = false\n\n"
                             "[updates]\nauto = false\n\n[ui]\nwelcome_done = true\n")
        desktop.start_display()
        port = desktop.start_webdriver()
        if port is not None:
            try:
                scenario(port)
            except Exception as error:  # noqa: BLE001  (any failure is reported as one)
                traceback.print_exc()
                check(False, f"the scenario ran through: {error}")
        ran_through = True
    finally:
        sys.exit(program.finish(ran_through))


if __name__ == "__main__":
    main()
