"""The library store follows the clips folder in effect, through the real program and its window
(WebKitWebDriver on a private desktop): a clip saved and favourited in the first folder; the
clips folder moved by a settings apply to a folder the program used before, whose library.json
holds the markers of an earlier clip; there a clip saved, favourited and given a thumbnail from
the page, and the earlier clip renamed from the page, which stores its markers under its new
name: the new folder's library.json holds the favourite and the markers and its thumbs/ the
picture, the old folder's library.json is byte for byte what it was. After a restart the page's
listing still shows the favourite, the markers and the thumbnail.

Then (as root) a configured folder on a removable drive that is not connected: the program uses
the default folder meanwhile; once a drive (a tmpfs) is mounted there, with no settings change,
a favourite and a thumbnail made from the page land in that folder's own library.json and thumbs/,
and after a restart the page still shows both.

Markers are stored by a save with marked moments or by a rename; the mark-moment shortcut is
registered only in the development flavour, so the rename is the road both flavours share.

usage: library_folder_change.py PROGRAM PRODUCT
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
desktop = Desktop("nurvo-library-folder-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
OLD = os.path.join(desktop.work, "old clips")
NEW = os.path.join(desktop.work, "new clips")
# The earlier clip of the new folder, its markers (ms from its start) and its name after the
# rename.
EARLIER, MARKERS, RENAMED = "Earlier clip.mp4", [500, 1500], "Earlier clip renamed"
CONFIG = ("version = 3\n\n[buffer]\nseconds = 10\nalways = true\n\n[storage]\n"
          "clips_dir = \"{old}\"\n\n[video]\nresolution = \"720p\"\nfps = 30\n"
          "bitrate_kbps = 3000\nmax_bitrate_kbps = 4000\n\n[updates]\nauto = false\n")


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def library_of(folder):
    data = read_bytes(os.path.join(folder, "library.json"))
    return json.loads(data) if data else {}


def save_clip(seconds):
    """A clip saved with `nurvo save`; its file name, or None."""
    code, out, err = program.run("save", str(seconds), "--json")
    answer = json.loads(out) if code == 0 and out.strip().startswith("{") else {}
    check(answer.get("kind") == "clip", f"nurvo save {seconds} saves a clip ({out[:200]} {err})")
    return answer.get("file_name")


def buffered(seconds):
    return check(program.wait_status("buffered_seconds", seconds, 30),
                 f"the buffer holds {seconds} s")


def a_folder_used_before():
    """The new folder as the program leaves one: an earlier clip, and a library.json in the
    program's own form holding that clip's markers."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc2=size=320x180:rate=30:duration=2", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=2", "-c:v", "libx264", "-c:a", "aac",
                    "-shortest", os.path.join(NEW, EARLIER)], check=True)
    with open(os.path.join(NEW, "library.json"), "w", encoding="utf-8") as f:
        json.dump({"version": 1, "favorites": [], "collections": [], "next_collection": 0,
                   "index": {}, "markers": {EARLIER: MARKERS}}, f, separators=(",", ":"))


def save_thumbnail(session, clip_id, jpeg):
    """The page's thumbnail upload of `jpeg` for the clip; the host's answer."""
    return session.run_async(
        "const done = arguments[arguments.length - 1];"
        "window.__NURVO_HOST__.invoke('library_save_thumb', new Uint8Array(arguments[1]),"
        " {'x-clip-id': encodeURIComponent(arguments[0])})"
        ".then((v) => done(['ok', v]), (e) => done(['error', String(e)]));",
        clip_id, list(jpeg))


def listed(session, clip_id):
    answer = session.invoke("library_list")
    if answer[0] != "ok":
        return None
    return next((c for c in answer[1].get("clips", []) if c.get("id") == clip_id), None)


def in_the_first_folder(session):
    """A clip saved and favourited in the old folder; its library.json's bytes."""
    old_clip = save_clip(2)
    answer = session.invoke("library_favorite", {"ids": [old_clip or ""], "on": True})
    check(answer == ["ok", None], f"the old folder's clip is favourited ({answer})")
    old_file = read_bytes(os.path.join(OLD, "library.json"))
    check(old_file is not None and (old_clip or "?") in library_of(OLD).get("favorites", []),
          "the old folder's library.json holds its favourite")
    return old_file


def move_the_folder():
    answer = program.change_settings({("storage", "clips_dir"): NEW})
    check(answer.get("kind") == "settings" and
          answer.get("settings", {}).get("storage", {}).get("clips_dir") == NEW,
          f"settings apply moves the clips folder ({str(answer)[:200]})")


def in_the_new_folder(session, jpeg):
    """A clip saved, favourited and given a thumbnail, and the earlier clip renamed; the saved
    clip's id."""
    clip = save_clip(3) or "?"
    check(os.path.isfile(os.path.join(NEW, clip)), "the clip is saved in the new folder")
    answer = session.invoke("library_favorite", {"ids": [clip], "on": True})
    check(answer == ["ok", None], f"the new clip is favourited ({answer})")
    answer = save_thumbnail(session, clip, jpeg)
    check(answer[0] == "ok", f"the page saves its thumbnail ({answer})")
    key = answer[1] if answer[0] == "ok" else "?"
    answer = session.invoke("library_rename", {"id": EARLIER, "title": RENAMED})
    check(answer[0] == "ok" and answer[1].get("id") == RENAMED + ".mp4" and
          answer[1].get("markers") == MARKERS,
          f"the page renames the earlier clip, markers and all ({answer})")
    store = library_of(NEW)
    check(clip in store.get("favorites", []), "the new folder's library.json holds the favourite")
    check(store.get("markers") == {RENAMED + ".mp4": MARKERS},
          f"and the markers under the clip's new name ({store.get('markers')})")
    check(os.path.isfile(os.path.join(NEW, "thumbs", f"{key}.jpg")),
          "the new folder's thumbs/ holds the picture")
    check(not os.path.exists(os.path.join(OLD, "thumbs")), "the old folder got no thumbs/")
    return clip


def mount_point():
    """A removable drive's folder that is not connected: /media/{name}/{drive}."""
    return os.path.join("/media", f"nurvo-test-{os.getpid()}", "drive")


def a_drive_that_comes_back(port):
    """Root only: the store follows a configured folder that becomes usable without a settings
    change; the returned folder's clip id."""
    drive = mount_point()
    returning = os.path.join(drive, "Clips")
    os.makedirs(drive)
    program.write_config(CONFIG.format(old=returning))
    session = program.session(port)
    try:
        status = program.status() or {}
        check(status.get("clips_dir") not in (None, returning),
              f"while the drive is away another folder is in effect ({status.get('clips_dir')})")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", drive], check=True)
        os.makedirs(returning)
        shutil.copy2(os.path.join(NEW, RENAMED + ".mp4"), os.path.join(returning, "Back.mp4"))
        check(wait_for(lambda: listed(session, "Back.mp4"), 15),
              "the page lists the clip of the connected drive")
        answer = session.invoke("library_favorite", {"ids": ["Back.mp4"], "on": True})
        check(answer == ["ok", None], f"it is favourited ({answer})")
        answer = save_thumbnail(session, "Back.mp4", jpeg)
        check(answer[0] == "ok", f"the page saves its thumbnail ({answer})")
        key = answer[1] if answer[0] == "ok" else "?"
        check("Back.mp4" in library_of(returning).get("favorites", []),
              "the drive's library.json holds the favourite")
        check(os.path.isfile(os.path.join(returning, "thumbs", f"{key}.jpg")),
              "the drive's thumbs/ holds the picture")
    finally:
        session.close()
    check(wait_for(lambda: program.run("ping")[0] == 3, 15), "the program has ended")
    session = program.session(port)
    try:
        shown = wait_for(lambda: listed(session, "Back.mp4"), 15) or {}
        check(shown.get("favorite") is True and bool(shown.get("thumb")),
              f"after a restart the drive's clip is a favourite with its thumbnail ({shown})")
    finally:
        session.close()


def unmount():
    drive = mount_point()
    subprocess.run(["umount", drive], capture_output=True)
    shutil.rmtree(os.path.dirname(drive), ignore_errors=True)


ran_through = False
try:
    os.makedirs(OLD)
    os.makedirs(NEW)
    a_folder_used_before()
    program.write_config(CONFIG.format(old=OLD))
    jpeg_path = os.path.join(desktop.work, "thumb.jpg")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc2=size=160x90", "-frames:v", "1", jpeg_path], check=True)
    jpeg = read_bytes(jpeg_path)
    desktop.start_display(screen="1280x720x24")
    port = desktop.start_webdriver()
    session = program.session(port) if port else None
    if session is not None:
        try:
            buffered(4)
            old_file = in_the_first_folder(session)
            move_the_folder()
            clip = in_the_new_folder(session, jpeg)
            check(read_bytes(os.path.join(OLD, "library.json")) == old_file,
                  "the old folder's library.json is byte for byte unchanged")
        finally:
            session.close()
        check(wait_for(lambda: program.run("ping")[0] == 3, 15), "the program has ended")
        session = program.session(port)
        try:
            shown = wait_for(lambda: listed(session, clip), 15) or {}
            check(shown.get("favorite") is True, f"after a restart the clip is a favourite "
                                                 f"({shown.get('favorite')})")
            check(bool(shown.get("thumb")), f"its thumbnail is shown ({shown.get('thumb')})")
            renamed = listed(session, RENAMED + ".mp4") or {}
            check(renamed.get("markers") == MARKERS,
                  f"the renamed clip's markers are shown ({renamed.get('markers')})")
        finally:
            session.close()
        if os.geteuid() == 0:
            check(wait_for(lambda: program.run("ping")[0] == 3, 15), "the program has ended")
            a_drive_that_comes_back(port)
        else:
            print("note: not root, so no drive is mounted: the folder that comes back is not "
                  "tried", flush=True)
        ran_through = True
finally:
    unmount()
    sys.exit(program.finish(ran_through))
