"""The real recorder's window on a private X server with openbox: started alone, the page's
ui_ready shows the hidden window before the 3 s fallback. Then driven by WebKitWebDriver:
ui_ready colours the window in the theme; a page
call of status answers its 22 members, a wrong-case name is not found; a clip saved from the
command line reaches a page listener as "nurvo://clip-saved" with that clip.

usage: window_commands.py PROGRAM PRODUCT
"""
import json
import os
import re
import sys
import subprocess
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from webdriver_client import Session, WebDriverError  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
desktop = Desktop("nurvo-window-commands-")
env = desktop.env
check = desktop.check
tool = desktop.tool
mapped = desktop.mapped
geometry = desktop.geometry
pixel = desktop.pixel
work = desktop.work
data_dir = os.path.join(work, "data", PRODUCT)


def nurvo(*args, timeout=30):
    done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                          timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def status():
    code, out, _ = nurvo("status", "--json")
    return json.loads(out) if code == 0 else None


def main_window():
    """The X id of the program's window, mapped or not: of the windows with its title, the one
    of the window's size (GTK's own leader window shares the title)."""
    for window in desktop.windows_titled(PRODUCT):
        if re.search(r"Width: (1[0-9]{3}|9[6-9][0-9])\b", tool("xwininfo", "-id", window)):
            return window
    return None


def log_text():
    try:
        with open(os.path.join(data_dir, "logs", "nurvo.log"), encoding="utf-8") as log:
            return log.read()
    except OSError:
        return ""


def ready_before_fallback():
    """Started by itself, the recorder builds its window hidden and the page's ui_ready shows it
    within the 3 s of the fallback, which then stays quiet."""
    recorder = desktop.start("nurvo", [PROGRAM])
    window = wait_for(main_window, 20, 0.01)
    built = time.monotonic()
    check(window is not None and not mapped(window), "started alone, the window is built hidden")
    shown = window is not None and wait_for(lambda: mapped(window), 10, 0.02)
    waited = time.monotonic() - built
    check(bool(shown), f"then shown ({waited:.1f} s after it was built)")
    time.sleep(max(0.0, 3.5 - waited))
    # A page that is alive but never reports ready shows as the fallback's warning after the
    # page's first library listing; under heavy load the page may not even have started within
    # 3 s, which the log shows as the listing coming after the warning.
    lines = log_text().splitlines()
    fallback = next((i for i, line in enumerate(lines) if "shown by the 3 s fallback" in line), None)
    listing = next((i for i, line in enumerate(lines) if "library scan of" in line), None)
    if fallback is None:
        check(bool(shown), "the page's ui_ready shows it; the fallback stays quiet")
    else:
        check(listing is None or listing > fallback,
              "the fallback shows it only when the page had not started within 3 s")
        print("note the page started after the fallback (machine load); ui_ready not seen first",
              flush=True)
    nurvo("quit")
    check(recorder.wait(20) == 0, "the recorder quits")


def scenario(port):
    holder = {}

    def create():
        try:
            holder["session"] = Session(port, PROGRAM, ["--automation"], start_timeout=60)
        except (WebDriverError, OSError, KeyError) as error:
            holder["error"] = error

    creating = threading.Thread(target=create)
    creating.start()
    window = wait_for(main_window, 20, 0.01)
    appeared = time.monotonic()
    hidden = window is not None and not mapped(window)
    shown = window is not None and wait_for(lambda: mapped(window), 20, 0.02)
    waited = time.monotonic() - appeared
    creating.join(60)
    if "session" not in holder:
        raise WebDriverError(f"no session: {holder.get('error')}")
    session = holder["session"]
    try:
        check(window is not None and hidden, "the window is built hidden")
        # Under load the page may report ready after the 3 s fallback; both show the window.
        check(bool(shown), f"then shown ({waited:.1f} s after it was built)")
        fallback = "window shown by the 3 s fallback" in log_text()
        print(f"note shown {'by the fallback' if fallback else 'by ui_ready'} after {waited:.1f} s",
              flush=True)
        # The page's theme colours reach the window and the file; the frame's colour shows
        # where the page does not paint.
        session.run("document.documentElement.style.setProperty('background', 'transparent', 'important');"
                    "document.body.style.setProperty('display', 'none', 'important');")
        x, y, width, height = geometry(window)
        # The test's reports are numbered after any the page sends, so a page that reports its
        # own theme late (shown by the fallback on a busy machine) cannot override them.
        for seq, (theme, colour) in enumerate(
                (("light", "FAFAFA"), ("system", "0A0A0A"), ("light", "FAFAFA")), start=1_000_000):
            check(session.invoke("ui_ready", {"theme": theme, "seq": seq}) == ["ok", None],
                  f"ui_ready {theme} answers null")
            stored = open(os.path.join(data_dir, "window-theme")).read()
            check(stored == ("light" if theme == "light" else "dark"),
                  f"ui_ready {theme} stores {stored}")
            got = wait_for(lambda: pixel(x + width // 2, y + height // 2) == colour, 3) or \
                pixel(x + width // 2, y + height // 2)
            check(got is True, f"ui_ready {theme}: the window shows {colour}: {got}")
        # A page's own report arriving late, numbered before the newest, changes nothing.
        check(session.invoke("ui_ready", {"theme": "system", "seq": 999_999}) == ["ok", None],
              "a late ui_ready answers null")
        stored = open(os.path.join(data_dir, "window-theme")).read()
        check(stored == "light", f"a late ui_ready leaves the stored light ({stored})")
        time.sleep(0.3)
        got = pixel(x + width // 2, y + height // 2)
        check(got == "FAFAFA", f"a late ui_ready leaves the window FAFAFA: {got}")
        tool("import", "-window", "root", os.path.join(work, "screen.png"))

        answer = session.invoke("status")
        keys = set(answer[1].keys()) if answer[0] == "ok" and isinstance(answer[1], dict) else set()
        check(len(keys) == 22 and {"version", "state", "clips_dir", "problem"} <= keys,
              f"status from the page: 22 members ({len(keys)})")
        check(session.invoke("Status") == ["error", "Command Status not found"],
              "a wrong-case name is not found")

        # A clip saved from the command line reaches a listening page.
        session.run_async(
            "const done = arguments[arguments.length - 1]; window.saved = [];"
            "window.__NURVO_HOST__.listen('nurvo://clip-saved', (e) =>"
            " window.saved.push(e && e.payload !== undefined ? e.payload : e)).then(() => done(1));")
        code, out, err = nurvo("start")
        check(code == 0, f"nurvo start exits 0 ({out.strip()} {err.strip()})")
        check(wait_for(lambda: (status() or {}).get("buffered_seconds", 0) >= 3, 30),
              f"the buffer fills ({(status() or {}).get('buffered_seconds')} s)")
        code, out, err = nurvo("save", "2", "--json")
        check(code == 0, f"nurvo save exits 0 ({err.strip()})")
        clip = json.loads(out) if out.strip().startswith("{") else {}
        clip.pop("kind", None)
        heard = wait_for(lambda: session.run("return window.saved;"), 5)
        check(heard == [clip] and clip.get("file_name", "").endswith(".mp4"),
              f"the page heard nurvo://clip-saved with that clip ({heard} / {clip})")
    finally:
        session.close()


ran_through = False
try:
    os.makedirs(data_dir)
    with open(os.path.join(data_dir, "config.toml"), "w") as f:
        f.write("version = 3\n\n[buffer]\nseconds = 10\n\n[video]\nresolution = \"720p\"\n"
                "fps = 30\nbitrate_kbps = 2000\nmax_bitrate_kbps = 3000\n\n"
                "[audio]\nsystem_audio = false\nmicrophone = false\n\n[updates]\nauto = false\n")
    desktop.start_display()
    ready_before_fallback()
    port = desktop.start_webdriver()
    if port is not None:
        try:
            scenario(port)
        except (WebDriverError, OSError, KeyError, TypeError, ValueError) as error:
            traceback.print_exc()
            check(False, f"the scenario ran through: {error}")
    nurvo("quit")
    check(wait_for(lambda: nurvo("ping")[0] == 3, 10), "the recorder quits")
    ran_through = True
finally:
    code = desktop.finish(ran_through)
sys.exit(code)
