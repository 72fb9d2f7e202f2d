"""Thumbnails made on a busy machine: the real program on a private X server with openbox, its
web view compositing as on a user's desktop (WebKit's accelerated compositing, which the other
window tests turn off), colour bars on the screen, one busy process per processor all along.

- Ten clips saved with `nurvo save` (the recorder in the tray), then the window: the library
  makes a thumbnail for each, and a trim of one saved into the library ("(trim)") gets its own.
- No stored thumbnail is black (djpeg decodes each) where the clip's middle frame has a picture
  (ffmpeg decodes it).

On such a machine the engine reports a seek done up to seconds before it can draw that frame on
a canvas; before the page waited for the drawn frame, 2 of 10 thumbnails were black.

usage: thumbnails_under_load.py PROGRAM PATTERN_WINDOW PRODUCT
"""
import json
import os
import re
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PATTERN, PRODUCT = sys.argv[1:4]
desktop = Desktop("nurvo-thumbnails-load-")
# As the program runs on a desktop: the page's video frames go through accelerated compositing.
desktop.env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
CLIPS = os.path.join(desktop.work, "clips")
SAVES = 10
BLACK = 4  # mean brightness, 0-255, under which a picture is black


def mean_of_gray(data):
    return sum(data) / max(1, len(data))


def thumbnail_level(key):
    """The mean brightness of a stored thumbnail, decoded by djpeg; None when unreadable."""
    ppm = subprocess.run(["djpeg", "-grayscale", "-pnm", os.path.join(CLIPS, "thumbs", f"{key}.jpg")],
                         capture_output=True, timeout=30).stdout
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", ppm)
    return mean_of_gray(ppm[header.end():]) if header else None


def middle_level(path):
    """The mean brightness of a clip's middle frame, decoded by ffmpeg."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                            "csv=p=0", path], capture_output=True, text=True, timeout=30)
    middle = float(probe.stdout.strip() or 0) / 2
    gray = subprocess.run(["ffmpeg", "-v", "error", "-ss", f"{middle:.3f}", "-i", path,
                           "-frames:v", "1", "-vf", "scale=160:90,format=gray", "-f", "rawvideo",
                           "-"], capture_output=True, timeout=60).stdout
    return mean_of_gray(gray) if gray else None


def listed(session):
    answer = session.invoke("library_list")
    return answer[1]["clips"] if answer[0] == "ok" else []


def main():
    ran_through = False
    hogs = []
    session = None
    try:
        os.makedirs(CLIPS)
        program.write_config(
            f"version = 3\n\n[buffer]\nalways = true\nseconds = 15\n\n"
            f"[audio]\nsystem_audio = false\nmicrophone = false\n\n"
            f"[storage]\nclips_dir = {json.dumps(CLIPS)}\n\n[ui]\nwelcome_done = true\n")
        desktop.start_display("1920x1080x24")
        desktop.start("pattern", [PATTERN, "--size", "1920x1080", "--at", "0,0"])
        port = desktop.start_webdriver()
        if port is None:
            return
        desktop.start("nurvo", [PROGRAM, "--tray"])
        check(program.wait_status("buffered_seconds", 8, 60), "the buffer fills")
        hogs = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL)
                for _ in range(os.cpu_count() or 4)]
        saved = 0
        for _ in range(SAVES):
            code, _, _ = program.run("save", timeout=90)
            saved += code == 0
            time.sleep(2)
        check(saved == SAVES, f"{SAVES} clips are saved beside {len(hogs)} busy processes "
                              f"({saved})")
        check(program.quit(), "the recorder quits")

        session = program.session(port)
        session.call("POST", "/timeouts", {"script": 120000})
        check(bool(wait_for(lambda: len(listed(session)) >= SAVES, 60, 1)),
              "the library lists the clips")
        first = sorted(c["id"] for c in listed(session))[0]
        answer = session.run_async(
            "const [id, done] = arguments;"
            "window.__NURVO_HOST__.invoke('clip_export', {job: 'trim-1', request: {id, "
            "start_ms: 2000, end_ms: 7000, mode: 'full', target: 'library', dest: null}})"
            ".then((v) => done(['ok', v]), (e) => done(['error', String(e)]));", first)
        check(answer[0] == "ok", f"a trim of {first} is saved into the library ({answer})")
        # The page lists the trim at its next look at the folder, then makes its thumbnail.
        total = SAVES + 1
        clips = wait_for(lambda: (lambda c: c if len(c) == total and all(x.get("thumb") for x in c)
                                  else None)(listed(session)), 240, 2)
        clips = clips or listed(session)
        with_thumbs = [c for c in clips if c.get("thumb")]
        check(len(with_thumbs) == total,
              f"every clip has a thumbnail ({len(with_thumbs)} of {total}, "
              f"{len([c for c in clips if '(trim)' in c['id']])} trim)")
        for h in hogs:
            h.terminate()
            h.wait()
        hogs = []

        levels = {}
        for clip in with_thumbs:
            middle = middle_level(os.path.join(CLIPS, clip["id"]))
            levels[clip["id"]] = (round(thumbnail_level(clip["thumb"]) or 0, 1),
                                  round(middle or 0, 1))
        black = {name: level for name, level in levels.items()
                 if level[1] >= BLACK and level[0] < BLACK}
        check(not black, f"no thumbnail is black where the middle frame has a picture "
                         f"(thumbnail, middle: {levels})")
        waits = re.findall(r"could be drawn (\d+) ms after the seek", program.log_text())
        print(f"note: frames drawable only after a wait: {len(waits)}, longest "
              f"{max(map(int, waits), default=0)} ms", flush=True)
        ran_through = True
    except Exception:  # noqa: BLE001  (the test reports any failure and cleans up)
        traceback.print_exc()
    finally:
        for h in hogs:
            h.terminate()
            h.wait()
        if session is not None:
            session.close()
        sys.exit(program.finish(ran_through))


main()
