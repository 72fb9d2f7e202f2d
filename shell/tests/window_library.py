"""The real recorder's window and the files the user hands it, on a private desktop (Xvfb,
openbox, a session bus) driven by WebKitWebDriver and xdotool:
- two files dragged from another program onto the window reach a page listener as
  "host:drag-drop" in order and can be imported (ffprobe reads the copies); the same drag moved
  over the window and let go outside offers nothing, so their import is refused;
- an export to a file typed in the save dialog: a file ffprobe reads, "export-progress" up to 1
  heard by the page; that file shown by the (stand-in) file manager and dragged out of the
  window onto a drop window;
- the file and folder dialogs, typed into: the picked file imports, the picked folder may become
  the clips folder and another may not.

usage: window_library.py PROGRAM PRODUCT DRAG_SOURCE DROP_WINDOW FILE_MANAGER FIXTURE_MP4
"""
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time
import traceback
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from webdriver_client import Session, WebDriverError  # noqa: E402

PROGRAM, PRODUCT, DRAG_SOURCE, DROP_WINDOW, FILE_MANAGER, FIXTURE = sys.argv[1:7]
NOT_OFFERED = "not offered by the app"
desktop = Desktop("nurvo-window-library-")
check = desktop.check
tool = desktop.tool
work = desktop.work
data_dir = os.path.join(work, "data", PRODUCT)
clips = os.path.join(work, "Clips")


class Lines:
    """The output lines of a started helper program, read on a thread of their own."""

    def __init__(self, name, args):
        self.process = desktop.start(name, args, quiet=False, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def next(self, seconds=10):
        try:
            return self.lines.get(timeout=seconds)
        except queue.Empty:
            return None

    def until(self, wanted, seconds=10):
        """The first line for which wanted(line) holds, skipping others; None when none came."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            line = self.next(left)
            if line is not None and wanted(line):
                return line
        return None


def xdotool(*args):
    return tool("xdotool", *[str(a) for a in args])


def main_window():
    """The X id of the program's window: of the windows with its title, the one of the window's
    size (GTK's own leader window shares the title)."""
    for window in desktop.windows_titled(PRODUCT):
        if re.search(r"Width: (1[0-9]{3}|9[6-9][0-9])\b", tool("xwininfo", "-id", window)):
            return window
    return None


def visible(title):
    found = xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split()
    return found[0] if found else None


def glide(from_xy, to_xy, steps=12, pause=0.05):
    """Moves the pointer in steps, as a hand does: drags need motion to follow."""
    (x0, y0), (x1, y1) = from_xy, to_xy
    for step in range(1, steps + 1):
        xdotool("mousemove", x0 + (x1 - x0) * step // steps, y0 + (y1 - y0) * step // steps)
        time.sleep(pause)


def centre(window):
    x, y, width, height = desktop.geometry(window)
    return x + width // 2, y + height // 2


def drag_files(source, target_xy, release_xy):
    """From the drag source's window over `target_xy`, let go at `release_xy`; whether the drag
    began and ended."""
    start = centre(source.window)
    xdotool("mousemove", *start)
    time.sleep(0.2)
    xdotool("mousedown", 1)
    glide(start, (start[0] + 30, start[1] + 20), steps=6)
    began = source.until(lambda line: line == "begin", 5) is not None
    glide((start[0] + 30, start[1] + 20), target_xy)
    time.sleep(0.5)  # WebKit asks for the data while the pointer moves over the view
    glide(target_xy, (target_xy[0] + 10, target_xy[1] + 10), steps=3)
    time.sleep(0.3)
    if release_xy != target_xy:
        glide((target_xy[0] + 10, target_xy[1] + 10), release_xy)
        time.sleep(0.3)
    xdotool("mouseup", 1)
    ended = source.until(lambda line: line == "end", 10) is not None
    return began, ended


def start_call(session, name, args=None):
    """Starts a page call that waits on a dialog; its answer lands in window.answers[name]."""
    session.run("window.answers = window.answers || {}; delete window.answers[arguments[0]];"
                "window.__NURVO_HOST__.invoke(arguments[0], arguments[1]).then("
                "(v) => { window.answers[arguments[0]] = ['ok', v]; },"
                "(e) => { window.answers[arguments[0]] = ['error', e]; });", name, args or {})


def answer_of(session, name, seconds=30):
    return wait_for(lambda: session.run("return (window.answers || {})[arguments[0]] || null;",
                                        name), seconds, 0.1)


def owner_of(dialog):
    """The X id (decimal text) of the window `dialog` is transient for, or None."""
    match = re.search(r"window id # (0x[0-9a-fA-F]+)", tool("xprop", "-id", dialog,
                                                              "WM_TRANSIENT_FOR"))
    return str(int(match.group(1), 16)) if match else None


def type_into(title, text, location=True, owner=None):
    """Into the dialog titled `title`, once it shows (checked to be owned by the window `owner`):
    its location (Ctrl+L) or its name field replaced by `text`, then Return. False when no such
    dialog showed."""
    dialog = wait_for(lambda: visible(title), 20, 0.1)
    if not dialog:
        return False
    if owner is not None:
        check(owner_of(dialog) == owner, f"the dialog \"{title}\" belongs to the window")
    xdotool("windowactivate", "--sync", dialog)
    time.sleep(0.5)  # mapped is not yet drawn and taking keys
    if location:
        xdotool("key", "ctrl+l")
        time.sleep(0.3)
    xdotool("key", "ctrl+a")
    time.sleep(0.2)
    xdotool("type", "--delay", 20, text)
    time.sleep(0.3)
    xdotool("key", "Return")
    return wait_for(lambda: visible(title) is None, 10, 0.1)


def ffprobe_reads(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                           "-of", "csv=p=0", path], capture_output=True, text=True, timeout=30)
    return done.returncode == 0 and "video" in done.stdout


def listen(session, event):
    session.run_async(
        "const done = arguments[arguments.length - 1]; const name = arguments[0];"
        "window.heard = window.heard || {}; window.heard[name] = [];"
        "window.__NURVO_HOST__.listen(name, (e) =>"
        " window.heard[name].push(e && e.payload !== undefined ? e.payload : e))"
        ".then(() => done(1));", event)


def heard(session, event):
    return session.run("return window.heard[arguments[0]];", event)


def drops_scenario(session, window):
    """Drags from another program: let go outside the window, then onto it."""
    inbox = os.path.join(work, "in")
    os.makedirs(inbox)
    dropped = [os.path.join(inbox, name) for name in ("first clip.mp4", "second #2.mp4")]
    for path in dropped:
        shutil.copy(FIXTURE, path)
    source = Lines("drag source", [DRAG_SOURCE, *dropped])
    source.window = source.next(20)
    if not check(source.window is not None, "the drag source shows"):
        return []
    xdotool("windowmove", "--sync", source.window, 20, 60)
    listen(session, "host:drag-drop")
    target = centre(window)

    began, ended = drag_files(source, target, (120, 600))
    check(began and ended, "a drag over the window, let go outside it, began and ended")
    time.sleep(0.5)
    check(heard(session, "host:drag-drop") == [], "it reached no page")
    answer = session.invoke("library_import", {"paths": dropped[:1]})
    check(answer == ["ok", {"imported": [], "skipped": [[dropped[0], NOT_OFFERED]]}],
          f"its file is not offered: {answer}")

    began, ended = drag_files(source, target, target)
    check(began and ended, "a drag onto the window began and ended")
    got = wait_for(lambda: heard(session, "host:drag-drop"), 10)
    check(got == [{"paths": dropped}], f"the page heard host:drag-drop with both, in order: {got}")
    answer = session.invoke("library_import", {"paths": dropped})
    imported = answer[1].get("imported", []) if answer[0] == "ok" else []
    check(answer[0] == "ok" and len(imported) == 2 and answer[1].get("skipped") == [],
          f"both import: {answer}")
    check(all(ffprobe_reads(os.path.join(clips, clip)) for clip in imported) and imported,
          "ffprobe reads both copies")
    return imported


def dialogs_scenario(session, window):
    """The file and folder dialogs, then the clips folder set to the picked one only."""
    picked_file = os.path.join(work, "picked", "picked clip.mp4")
    os.makedirs(os.path.dirname(picked_file))
    shutil.copy(FIXTURE, picked_file)
    start_call(session, "library_pick_files")
    check(type_into("Import clips into Nurvo", picked_file, owner=window),
          "the file dialog took the typed file")
    answer = answer_of(session, "library_pick_files")
    check(answer == ["ok", [picked_file]], f"library_pick_files answers it: {answer}")
    answer = session.invoke("library_import", {"paths": [picked_file]})
    check(answer[0] == "ok" and len(answer[1].get("imported", [])) == 1,
          f"the picked file imports: {answer}")

    folder = os.path.join(work, "New Clips")
    other = os.path.join(work, "Other Clips")
    os.makedirs(folder)
    os.makedirs(other)
    start_call(session, "library_pick_folder")
    check(type_into("Folder for your Nurvo clips", folder, owner=window),
          "the folder dialog took the typed folder")
    answer = answer_of(session, "library_pick_folder")
    check(answer == ["ok", folder], f"library_pick_folder answers it: {answer}")

    settings = session.invoke("get_settings")
    if not check(settings[0] == "ok", f"get_settings answers: {settings[0]}"):
        return
    refused = dict(settings[1], storage=dict(settings[1]["storage"], clips_dir=other))
    answer = session.invoke("set_settings", {"settings": refused})
    check(answer == ["error", "Pick the clips folder with the Change button."],
          f"another folder is refused: {answer}")
    accepted = dict(settings[1], storage=dict(settings[1]["storage"], clips_dir=folder))
    answer = session.invoke("set_settings", {"settings": accepted})
    check(answer[0] == "ok" and answer[1][0]["storage"]["clips_dir"] == folder,
          f"the picked folder is accepted: {str(answer)[:200]}")
    check(session.invoke("get_settings")[1]["storage"]["clips_dir"] == folder,
          "get_settings reads it back")


def export_scenario(session, window, clip_id, file_manager):
    """An export to a typed file, then that file shown and dragged out."""
    listen(session, "export-progress")
    target = os.path.join(work, "out", "exported")
    os.makedirs(os.path.dirname(target))
    request = {"id": clip_id, "start_ms": 0, "end_ms": 1500, "mode": "full", "target": "file"}
    start_call(session, "clip_export", {"job": "j1", "request": request})
    check(type_into("Export the clip in full quality", target, location=False, owner=window),
          "the save dialog took the typed name")
    answer = answer_of(session, "clip_export", 60)
    written = answer[1].get("path") if answer and answer[0] == "ok" else None
    check(written == target + ".mp4", f"clip_export answers the file: {answer}")
    check(written is not None and ffprobe_reads(written), "ffprobe reads the exported file")
    events = heard(session, "export-progress") or []
    values = [event.get("p") for event in events if isinstance(event, dict)]
    check(values and values[-1] == 1 and all(e.get("job") == "j1" for e in events),
          f"the page heard export-progress up to 1: {len(values)} events, {values[:2]} … "
          f"{values[-2:]}")
    if written is None:
        return

    answer = session.invoke("library_reveal_path", {"path": written})
    check(answer == ["ok", None], f"library_reveal_path answers null: {answer}")
    shown = file_manager.until(lambda line: line.startswith("ShowItems"), 10)
    uri = "file://" + urllib.parse.quote(written)
    check(shown == f"ShowItems {uri}", f"the file manager was asked to show it: {shown}")

    drop = Lines("drop window", [DROP_WINDOW])
    drop_window = drop.next(20)
    if not check(drop_window is not None, "the drop window shows"):
        return
    xdotool("windowmove", "--sync", drop_window, 20, 700)
    start = centre(window)
    xdotool("mousemove", *start)
    time.sleep(0.2)
    xdotool("mousedown", 1)
    answer = session.invoke("library_drag_path", {"path": written})
    check(answer == ["ok", None], f"library_drag_path answers null at once: {answer}")
    time.sleep(0.5)
    glide(start, centre(drop_window), steps=15)
    time.sleep(0.3)
    glide(centre(drop_window), (centre(drop_window)[0] + 10, centre(drop_window)[1] + 10), 3)
    time.sleep(0.3)
    xdotool("mouseup", 1)
    got = drop.until(lambda line: line.startswith("drop"), 10)
    check(got == f"drop {uri}", f"the drop window got its URI: {got}")


def scenario(port, file_manager):
    session = Session(port, PROGRAM, ["--automation"], start_timeout=60)
    try:
        window = wait_for(main_window, 20, 0.05)
        if not check(window is not None and wait_for(lambda: desktop.mapped(window), 20),
                     "the window shows"):
            return
        xdotool("windowmove", "--sync", window, 400, 60)
        started = time.monotonic()
        imported = drops_scenario(session, window)
        if imported:
            export_scenario(session, window, imported[0], file_manager)
        # Last: the clips folder moves.
        dialogs_scenario(session, window)
        print(f"note the scenario took {time.monotonic() - started:.1f} s", flush=True)
    finally:
        session.close()


ran_through = False
try:
    os.makedirs(data_dir)
    os.makedirs(clips)
    with open(os.path.join(data_dir, "config.toml"), "w") as f:
        f.write("version = 3\n\n[storage]\nclips_dir = " + json.dumps(clips) + "\n\n"
                "[audio]\nsystem_audio = false\nmicrophone = false\n\n[updates]\nauto = false\n")
    desktop.start_display()
    desktop.start_session_bus()
    file_manager = Lines("file manager", [FILE_MANAGER])
    if check(file_manager.next(10) == "ready", "the stand-in file manager owns its name"):
        port = desktop.start_webdriver()
        if port:
            scenario(port, file_manager)
            ran_through = True
except (WebDriverError, OSError, KeyError, TypeError, ValueError, IndexError) as error:
    traceback.print_exc()
    check(False, f"the scenario ran through: {error}")
finally:
    subprocess.run([PROGRAM, "quit"], env=desktop.env, capture_output=True, timeout=30)
    sys.exit(desktop.finish(ran_through))
