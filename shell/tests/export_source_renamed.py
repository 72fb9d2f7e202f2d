"""A compact export whose clip is renamed or removed while it runs, through the real program on a
private desktop (Xvfb, openbox), its window driven by WebKitWebDriver: the page's clip_export of
a 40 s clip to the library, and once its worker holds the clip open (the worker held with
SIGSTOP meanwhile, so that a fast machine cannot be past the clip's reading first) the clip
renamed by the page (library_rename), moved with mv, deleted by the page (library_delete, to
the trash) or removed with rm. Each export answers with its "(trim)" clip, re-encoded, which ffprobe and a whole
ffmpeg -xerror decode accept, 30 s long.

usage: export_source_renamed.py PROGRAM PRODUCT
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
desktop = Desktop("nurvo-export-renamed-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
CLIPS = os.path.join(desktop.work, "clips")
KEPT = os.path.join(desktop.work, "kept.mp4")  # the clip's bytes, put back before each round
BIG = "big.mp4"
WORKER_TEMPORARY = re.compile(re.escape("big (trim).mp4.part") + r"\.(\d+)\.partial")


def make_clip():
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=640x360:rate=60", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "40", "-ac", "2", "-c:v",
                    "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", "-b:v",
                    "8M", "-c:a", "aac", "-movflags", "+faststart", KEPT], check=True, timeout=300)


def start_call(session, job, request):
    """Starts clip_export; its answer lands in window.answers[job]."""
    session.run("window.answers = window.answers || {}; delete window.answers[arguments[0]];"
                "window.__NURVO_HOST__.invoke('clip_export', {job: arguments[0],"
                " request: arguments[1]}).then("
                "(v) => { window.answers[arguments[0]] = ['ok', v]; },"
                "(e) => { window.answers[arguments[0]] = ['error', e]; });", job, request)


def answer_of(session, job, seconds=240):
    return wait_for(lambda: session.run("return (window.answers || {})[arguments[0]] || null;",
                                        job), seconds, 0.1)


def open_files(pid):
    """The paths of the files the process holds open."""
    paths = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                paths.add(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass
    except OSError:
        pass
    return paths


def one_round(session, change):
    print(f"-- the clip {change} while its compact export runs", flush=True)
    for name in os.listdir(CLIPS):
        if name.endswith(".mp4"):
            os.remove(os.path.join(CLIPS, name))
    shutil.copyfile(KEPT, os.path.join(CLIPS, BIG))
    listed = session.invoke("library_list", {})
    check(listed[0] == "ok", f"{change}: the page lists the clips ({str(listed)[:200]})")
    start_call(session, change, {"id": BIG, "start_ms": 1500, "end_ms": 31500, "mode": "compact",
                                 "target": "library"})
    temporary = wait_for(lambda: next((n for n in os.listdir(CLIPS)
                                       if WORKER_TEMPORARY.fullmatch(n)), None), 30, 0.002)
    if not check(temporary is not None, f"{change}: the worker writes ({os.listdir(CLIPS)})"):
        return
    worker = int(WORKER_TEMPORARY.fullmatch(temporary).group(1))
    # Its temporary comes first; the clip is opened next, for the whole job.
    clip = os.path.join(CLIPS, BIG)
    check(wait_for(lambda: clip in open_files(worker), 30, 0.002),
          f"{change}: the worker opens the clip")
    os.kill(worker, signal.SIGSTOP)
    try:
        if change == "renamed by the page":
            answer = session.invoke("library_rename", {"id": BIG, "title": "renamed"})
            check(answer[0] == "ok", f"{change}: the page renames the clip ({answer})")
        elif change == "moved with mv":
            os.rename(os.path.join(CLIPS, BIG), os.path.join(CLIPS, "moved.mp4"))
        elif change == "deleted by the page":
            answer = session.invoke("library_delete", {"ids": [BIG]})
            check(answer[0] == "ok", f"{change}: the page deletes the clip ({answer})")
        else:
            os.remove(os.path.join(CLIPS, BIG))
        check(not os.path.exists(os.path.join(CLIPS, BIG)), f"{change}: {BIG} is gone")
    finally:
        os.kill(worker, signal.SIGCONT)
    answer = answer_of(session, change)
    ok = answer is not None and answer[0] == "ok"
    check(ok, f"{change}: the export finishes ({answer})")
    if not ok:
        return
    output = answer[1]
    check(output.get("reencoded") is True and
          os.path.basename(output.get("path", "")) == "big (trim).mp4",
          f"{change}: it answers its re-encoded (trim) clip ({output})")
    path = output.get("path", "")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                            "-of", "csv=p=0", path], capture_output=True, text=True)
    decode = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"],
                            capture_output=True, text=True)
    duration = float(probe.stdout.strip() or 0)
    check(probe.returncode == 0 and probe.stderr == "" and abs(duration - 30) < 0.1,
          f"{change}: ffprobe reads it, {duration:.2f} s {probe.stderr}")
    check(decode.returncode == 0 and decode.stderr == "",
          f"{change}: ffmpeg -xerror decodes it whole {decode.stderr[:300]}")
    print(f"{change}: {os.path.getsize(path)} bytes, {duration:.2f} s", flush=True)


def main():
    ran_through = False
    try:
        os.makedirs(CLIPS)
        make_clip()
        program.write_config(f"version = 3\n\n[storage]\nclips_dir = {json.dumps(CLIPS)}\n\n"
                             "[audio]\nsystem_audio = false\nmicrophone = false\n\n"
                             "[updates]\nauto = false\n\n[ui]\nwelcome_done = true\n")
        desktop.start_display()
        port = desktop.start_webdriver()
        if port is not None:
            session = program.session(port)
            try:
                for change in ("renamed by the page", "moved with mv", "deleted by the page",
                               "removed with rm"):
                    one_round(session, change)
            except Exception as error:  # noqa: BLE001  (any failure is reported as one)
                traceback.print_exc()
                check(False, f"the scenario ran through: {error}")
            finally:
                session.close()
        ran_through = True
    finally:
        sys.exit(program.finish(ran_through))


main()
