"""The window on screens smaller and larger than it, with a tray panel (trayer) in the top right
corner: the real program on a private X server with openbox.

- 1280 x 720, the panel reserving its rows (a strut: the window manager's work area leaves them
  out), and 1280 x 720, the panel reserving nothing: the window opens fitted to the work area
  without the panel, 1280 x 688 at (0, 32), not at 1440 x 900 over the panel.
- Then the tray icon is reachable: the pointer over its centre is over the icon, not the window,
  and its right click maps the tray menu, whose last item, Quit, ends the program with 0.
- 1920 x 1080 with the panel: the window keeps its own size, 1440 x 900, inside the screen.

usage: window_fits_screen.py PROGRAM PRODUCT
"""
import os
import re
import subprocess
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
failures = []


def icon(desktop):
    """The geometry of the program's tray icon (a small window of class "nurvo" with the
    product's name), once embedded."""
    for window in desktop.tool("xdotool", "search", "--onlyvisible", "--classname",
                               "nurvo").split():
        if desktop.tool("xdotool", "getwindowname", window).strip() == PRODUCT:
            found = desktop.geometry(window)
            if found[2] < 100:
                return window, found
    return None


def inside(box, area):
    x, y, width, height = box
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + width <= ax + aw and y + height <= ay + ah


def trial(screen, strut, expected):
    """One program on a fresh screen with the panel; `expected`: the window's (x, y, width,
    height), or its size alone (None for the place) where the window manager places it."""
    desktop = Desktop("nurvo-window-fits-")
    program = Program(desktop, PROGRAM, PRODUCT)
    check = desktop.check
    what = f"{screen}, panel {'with' if strut else 'without'} a strut"
    print(f"-- {what}", flush=True)
    ran_through = False
    try:
        program.write_config("version = 3\n\n[ui]\nwelcome_done = true\n")
        desktop.start_display(f"{screen}x24")
        desktop.start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "request", "--height", "32", "--SetDockType", "true",
                                 "--SetPartialStrut", "true" if strut else "false",
                                 "--transparent", "false"])
        width, height = (int(n) for n in screen.split("x"))
        reserved = "0, 32" if strut else "0, 0"
        check(wait_for(lambda: f"_NET_WORKAREA(CARDINAL) = {reserved}," in
                       desktop.tool("xprop", "-root", "_NET_WORKAREA"), 10),
              f"the window manager's work area begins at ({reserved})")
        recorder = desktop.start("nurvo", [PROGRAM])
        window = wait_for(lambda: (lambda w: w if w and desktop.mapped(w) else None)(
            program.main_window()), 30, 0.2)
        check(bool(window), "the window opens")
        if not window:
            return
        # The window manager may move it once more just after the map.
        seen = []
        wait_for(lambda: seen.append(desktop.geometry(window)) or
                 (len(seen) >= 4 and len(set(seen[-4:])) == 1), 10, 0.25)
        box = seen[-1]
        if expected[0] is None:
            check(box[2:] == expected[2:] and inside(box, (0, 0, width, height)),
                  f"the window keeps its size {expected[2]}x{expected[3]} on the screen ({box})")
        else:
            check(box == expected, f"the window lies at {expected} ({box})")
        embedded = wait_for(lambda: icon(desktop), 20, 0.25)
        check(bool(embedded), "the tray icon is embedded")
        if not embedded:
            return
        _, (ix, iy, iw, ih) = embedded
        centre = (str(ix + iw // 2), str(iy + ih // 2))
        located = dict(line.split("=", 1) for line in desktop.tool(
            "xdotool", "mousemove", *centre, "getmouselocation", "--shell").split())
        # The top-level window under the pointer (a window manager's frame) holds the icon.
        under = located.get("WINDOW", "0")
        tree = desktop.tool("xwininfo", "-tree", "-id", under)
        check(re.search(rf"\b{hex(int(embedded[0]))}\b", tree) is not None,
              f"the pointer over the icon's centre {centre} is over the icon, not the window")
        before = set(desktop.tool("xdotool", "search", "--onlyvisible", "--pid",
                                  str(recorder.pid)).split())
        desktop.tool("xdotool", "click", "3")
        check(wait_for(lambda: set(desktop.tool("xdotool", "search", "--onlyvisible", "--pid",
                                                str(recorder.pid)).split()) - before, 10),
              "the icon's right click maps a menu")
        # From no selection, Up selects the tray menu's last item: Quit. (A right click that
        # met the page instead opens its context menu, whose last item does not quit.)
        desktop.tool("xdotool", "key", "Up", "Return")
        try:
            code = recorder.wait(15)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"its Quit ends the program with 0 ({code})")
        ran_through = True
    except Exception:  # noqa: BLE001  (the test reports any failure and cleans up)
        traceback.print_exc()
    finally:
        if program.finish(ran_through) != 0:
            failures.append(what)


trial("1280x720", True, (0, 32, 1280, 688))
trial("1280x720", False, (0, 32, 1280, 688))
trial("1920x1080", True, (None, None, 1440, 900))
print(f"failed: {failures}" if failures else "all trials passed", flush=True)
sys.exit(1 if failures else 0)
