"""The library store follows the clips folder in effect, through the real program and its window
(WebKitWebDriver on a private desktop): a clip saved and favourited in the first folder; the
clips folder moved by a settings apply; in the new folder a clip saved with a moment marked
(Alt+M), favourited and given a thumbnail from the page: the new folder's library.json holds the
favourite and the marker and its thumbs/ the picture, the old folder's library.json is byte for
byte what it was. After a restart the page's listing still shows the favourite, the marker and
the thumbnail.

usage: library_folder_change.py PROGRAM PRODUCT
"""
import json
import os
import socket
import subprocess
import sys
import time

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
CONFIG = ("version = 3\n\n[buffer]\nseconds = 10\nalways = true\n\n[storage]\n"
          "clips_dir = \"{old}\"\n\n[video]\nresolution = \"720p\"\nfps = 30\n"
          "bitrate_kbps = 3000\nmax_bitrate_kbps = 4000\n\n[updates]\nauto = false\n")


def pipe_request(request):
    """One request over the program's socket, as a JSON line; the parsed answer."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.settimeout(30)
        conn.connect(program.socket())
        conn.sendall((json.dumps(request) + "\n").encode())
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = conn.recv(65536)
            if not chunk:
                break
            answer += chunk
    return json.loads(answer or b"{}")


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
    return check(wait_for(lambda: ((program.status() or {}).get("buffered_seconds") or 0)
                          >= seconds, 30), f"the buffer holds {seconds} s")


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
    settings = pipe_request({"cmd": "get_settings"}).get("settings", {})
    settings.setdefault("storage", {})["clips_dir"] = NEW
    answer = pipe_request({"cmd": "set_settings", "settings": settings})
    check(answer.get("kind") == "settings" and
          answer.get("settings", {}).get("storage", {}).get("clips_dir") == NEW,
          f"settings apply moves the clips folder ({str(answer)[:200]})")


def in_the_new_folder(session, jpeg):
    """A clip with a marker, favourited and given a thumbnail; its id and thumbnail key."""
    offset = len(program.log_text())
    desktop.tool("xdotool", "key", "alt+m")
    check(wait_for(lambda: "hotkey: MarkMoment" in program.log_text()[offset:], 5),
          "Alt+M marks a moment")
    time.sleep(1.5)  # the marked moment is inside the clip's range
    clip = save_clip(3) or "?"
    check(os.path.isfile(os.path.join(NEW, clip)), "the clip is saved in the new folder")
    answer = session.invoke("library_favorite", {"ids": [clip], "on": True})
    check(answer == ["ok", None], f"the new clip is favourited ({answer})")
    answer = save_thumbnail(session, clip, jpeg)
    check(answer[0] == "ok", f"the page saves its thumbnail ({answer})")
    key = answer[1] if answer[0] == "ok" else "?"
    store = library_of(NEW)
    check(clip in store.get("favorites", []), "the new folder's library.json holds the favourite")
    check(bool(store.get("markers", {}).get(clip)),
          f"and the clip's markers ({store.get('markers')})")
    check(os.path.isfile(os.path.join(NEW, "thumbs", f"{key}.jpg")),
          "the new folder's thumbs/ holds the picture")
    check(not os.path.exists(os.path.join(OLD, "thumbs")), "the old folder got no thumbs/")
    return clip


ran_through = False
try:
    os.makedirs(OLD)
    os.makedirs(NEW)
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
            check(bool(shown.get("markers")), f"its markers are shown ({shown.get('markers')})")
            check(bool(shown.get("thumb")), f"its thumbnail is shown ({shown.get('thumb')})")
        finally:
            session.close()
        ran_through = True
finally:
    code = desktop.finish(ran_through)
    if code != 0:
        print("---- nurvo.log ----\n" + program.log_text()[-8000:])
    sys.exit(code)
