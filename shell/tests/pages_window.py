"""The pages in the real program's window, driven by WebKitWebDriver on a private X server with
openbox: library.html with every sheet and settings category opened and index.html visited leave
no "ui: csp:" line in the log (a deliberate violation does leave one); ui_ready stores the page's
theme in the theme file; the top bar's minimise, maximise and close buttons change the window's
X11 state and a press-and-move on the bar moves it; a buffer length changed in the settings
sheet leaves config.toml equal to the record before but for that key; picking a new shortcut
turns the hotkeys off and back on; at 1920 x 1080, 1280 x 720 and 960 x 640 every settings tab
shows its name.

usage: pages_window.py PROGRAM PRODUCT
"""
import os
import re
import sys
import time
import tomllib
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
desktop = Desktop("nurvo-pages-window-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check

CATEGORIES = ["general", "buffer", "video", "audio", "hotkeys", "games", "storage", "appearance",
              "updates", "account", "about"]

# Opens a sheet the way a click on its opener does, then waits two frames.
OPEN_BY_CLICK = """
const [selector, done] = arguments;
document.querySelector(selector).click();
requestAnimationFrame(() => requestAnimationFrame(() => done(document.body.classList.contains('sheet-open'))));
"""

OPEN_BY_HASH = """
const [hash, done] = arguments;
location.hash = hash;
setTimeout(() => requestAnimationFrame(() => done(document.body.classList.contains('sheet-open'))), 100);
"""

# Closes the open sheet with its close button (Escape would only end a shortcut capture).
CLOSE_SHEET = """
const done = arguments[arguments.length - 1];
const button = [...document.querySelectorAll('[data-close]')].find((b) => b.offsetParent !== null);
if (button) button.click();
else document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
requestAnimationFrame(() => requestAnimationFrame(() => done(!document.body.classList.contains('sheet-open'))));
"""

# Waits until the page's bridge has started (its window control listener is wired once the
# shell has rendered the top bar).
PAGE_READY = """
const done = arguments[arguments.length - 1];
const poll = () => document.querySelector('header[data-titlebar] [data-win="close"]') &&
    document.documentElement.dataset.theme ? done(true) : setTimeout(poll, 50);
poll();
"""


def config(data_dir):
    with open(os.path.join(data_dir, "config.toml"), "rb") as f:
        return tomllib.load(f)


def csp_lines():
    return [line for line in program.log_text().splitlines() if "ui: csp:" in line]


def wait_page(session):
    session.run_async(PAGE_READY)


def button_centre(session, window, selector):
    """Screen coordinates of an element's centre (the view fills the window)."""
    box = session.run("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                      "return [r.left + r.width / 2, r.top + r.height / 2, devicePixelRatio];",
                      selector)
    x, y, _, _ = desktop.geometry(window)
    return x + round(box[0] * box[2]), y + round(box[1] * box[2])


def sheets_and_csp(session):
    opened = []
    # Sharing is a coming-soon mark outside the development flavour: it stays closed there.
    dev = session.run("return String(window.NURVO_BUILD?.key ?? '').trim() === 'dev';")
    for selector, opens in (('[data-sheet="import"]', True), ('[data-sheet="share"]', dev)):
        opened.append((selector, session.run_async(OPEN_BY_CLICK, selector) == opens
                       and session.run_async(CLOSE_SHEET)))
    for hash_ in ["#welcome"] + [f"#settings/{cat}" for cat in CATEGORIES]:
        is_open = session.run_async(OPEN_BY_HASH, hash_)
        if hash_.startswith("#settings/"):
            shown = session.run("return document.querySelector('.cat-tab[aria-selected=\"true\"]')"
                                "?.dataset.cat;")
            is_open = is_open and shown == hash_.split("/")[1]
        opened.append((hash_, is_open and session.run_async(CLOSE_SHEET)))
    closed = [what for what, is_open in opened if not is_open]
    check(not closed, f"every sheet and settings category opens and closes ({len(opened)}; "
          f"not: {closed})")

    origin = re.match(r"^[a-z]+://[^/]+", session.url()).group(0)
    session.call("POST", "/url", {"url": origin + "/index.html"})
    check(session.run("return document.body.dataset.page || document.documentElement.dataset.page;")
          == "index", "index.html is visited")
    time.sleep(1)  # violations are reported through log_ui as they happen
    session.call("POST", "/url", {"url": origin + "/library.html"})
    wait_page(session)
    time.sleep(1)
    lines = csp_lines()
    check(lines == [], f"no \"ui: csp:\" line in the log ({lines[:3]})")

    # The check can fail: a picture from elsewhere is refused and reported.
    session.run("const i = new Image(); i.src = 'https://example.invalid/x.png';"
                "document.body.append(i);")
    found = wait_for(lambda: csp_lines(), 5)
    check(bool(found) and "img-src https://example.invalid/x.png" in found[0],
          f"a refused picture is logged as \"ui: csp: img-src …\" ({found})")


def settings_write(session, data_dir):
    def set_seconds(seconds):
        session.run_async(OPEN_BY_HASH, "#settings/buffer")
        session.run("const r = document.querySelector('[data-key=\"buffer.seconds\"]');"
                    "r.value = String(arguments[0]);"
                    "r.dispatchEvent(new Event('input', {bubbles: true}));"
                    "r.dispatchEvent(new Event('change', {bubbles: true}));", seconds)
        return wait_for(lambda: config(data_dir).get("buffer", {}).get("seconds") == seconds, 10)

    first = set_seconds(45)
    check(first, "the buffer length set in the sheet reaches config.toml")
    before = config(data_dir)
    second = set_seconds(90)
    after = config(data_dir)
    expected = {**before, "buffer": {**before["buffer"], "seconds": 90}}
    check(second and after == expected,
          "config.toml equals the record before but for buffer.seconds "
          f"({[k for k in after if after.get(k) != expected.get(k)]})")
    session.run_async(CLOSE_SHEET)


def shortcut_capture(session):
    session.run_async(OPEN_BY_HASH, "#settings/hotkeys")
    session.run("document.querySelector('button[data-hotkey]').click();")
    off = wait_for(lambda: "hotkeys: off while a new shortcut is picked" in program.log_text(), 10)
    check(off, "starting a capture logs \"hotkeys: off while a new shortcut is picked\"")
    session.run_async(CLOSE_SHEET)
    back = wait_for(lambda: "hotkeys: back on" in program.log_text().split(
        "hotkeys: off while a new shortcut is picked", 1)[-1], 10)
    check(back, "closing the sheet logs \"hotkeys: back on\" after it")


# Each settings tab: whether it shows its name, and whether it lies wholly inside the bar.
TAB_NAMES = """
const bar = document.querySelector('.sheet-settings .catbar');
const box = bar.getBoundingClientRect();
return [innerWidth, innerHeight, [...bar.querySelectorAll('.cat-tab')].map((tab) => {
  const label = tab.querySelector('.cat-label');
  const r = tab.getBoundingClientRect();
  return [getComputedStyle(label).display !== 'none' && label.getBoundingClientRect().width > 0,
          r.left >= box.left && r.right <= box.right + 0.5 && r.top >= box.top &&
          r.bottom <= box.bottom + 0.5];
})];
"""


def tab_names(session):
    """The window at 1920 x 1080, 1280 x 720 and its minimum 960 x 640: every settings tab shows
    its name, inside the bar, whichever is chosen (narrower, down to 760 px, is the browser's)."""
    before = session.call("GET", "/window/rect")
    shown = []
    for width, height in ((1920, 1080), (1280, 720), (960, 640)):
        session.call("POST", "/window/rect", {"x": 0, "y": 0, "width": width, "height": height})
        wait_for(lambda: session.run("return [innerWidth, innerHeight];") == [width, height], 5)
        session.run_async(OPEN_BY_HASH, "#settings/audio")
        view_width, view_height, tabs = session.run(TAB_NAMES)
        shown.append((view_width, view_height, sum(1 for named, _ in tabs if named),
                      sum(1 for _, inside in tabs if inside)))
    check(all(named == inside == 11 for _, _, named, inside in shown) and
          [(w, h) for w, h, _, _ in shown] == [(1920, 1080), (1280, 720), (960, 640)],
          f"every settings tab shows its name, inside the bar (width, height, named, inside: "
          f"{shown})")
    session.run_async(CLOSE_SHEET)
    session.call("POST", "/window/rect", {key: before[key] for key in ("x", "y", "width", "height")})


def window_controls(session, window):
    # A press on the bar outside its controls and a move drag the window.
    x0, y0, _, _ = desktop.geometry(window)
    bx, by = button_centre(session, window, "header[data-titlebar] .topbar-mid")
    bx -= 150  # beside the status text, on the bar itself
    session.run("window.presses = [];"
                "document.addEventListener('mousedown', (e) => window.presses.push("
                "[e.target.className, e.clientX, e.clientY]), true);")
    desktop.tool("xdotool", "mousemove", str(bx), str(by))
    time.sleep(0.3)
    desktop.tool("xdotool", "mousedown", "1")
    time.sleep(0.5)  # the page asks the host to start the drag
    for step in range(1, 11):
        desktop.tool("xdotool", "mousemove", str(bx - 8 * step), str(by + 5 * step))
        time.sleep(0.03)
    desktop.tool("xdotool", "mouseup", "1")
    moved = wait_for(lambda: desktop.geometry(window)[:2] != (x0, y0), 3)
    x1, y1, _, _ = desktop.geometry(window)
    check(bool(moved) and x1 < x0 and y1 > y0,
          f"a press-and-move on the top bar moves the window ({x0},{y0} → {x1},{y1}; "
          f"presses {session.run('return window.presses;')})")

    def click(which):
        px, py = button_centre(session, window, f'[data-win="{which}"]')
        desktop.tool("xdotool", "mousemove", str(px), str(py))
        time.sleep(0.3)
        desktop.tool("xdotool", "click", "1")

    click("maximize")
    check(wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in desktop.net_state(window), 5),
          "the maximise button maximises the window (_NET_WM_STATE)")
    click("maximize")
    check(wait_for(lambda: "MAXIMIZED" not in desktop.net_state(window), 5),
          "pressed again, it restores the window")

    click("minimize")
    check(wait_for(lambda: "_NET_WM_STATE_HIDDEN" in desktop.net_state(window)
                   and not desktop.mapped(window), 5),
          "the minimise button iconifies the window (unmapped, _NET_WM_STATE_HIDDEN)")
    program.run()  # a second start asks the running program to show its window
    check(wait_for(lambda: desktop.mapped(window), 10), "a second start shows it again")

    time.sleep(0.5)
    click("close")
    check(wait_for(lambda: not desktop.mapped(window), 5), "the close button closes the window")
    check(program.run("ping")[0] == 0, "the program stays running after the window closes")


def scenario(port):
    session = program.session(port)
    try:
        window = program.main_window()
        check(window is not None and wait_for(lambda: desktop.mapped(window), 20),
              "the window is shown")
        wait_page(session)
        theme = session.run("return document.documentElement.dataset.theme;")
        # ui_ready follows the page's first frames: on a loaded machine the 3 s fallback may
        # have shown the window before.
        stored = wait_for(lambda: program.read("window-theme"), 10)
        check(theme == "light" and stored == "light",
              f"ui_ready stores the page's theme in window-theme ({theme}, {stored})")

        sheets_and_csp(session)
        settings_write(session, program.data_dir)
        shortcut_capture(session)
        tab_names(session)
        window_controls(session, window)
    finally:
        session.close()


def main():
    ran_through = False
    try:
        program.write_config("version = 3\n\n[buffer]\nseconds = 30\n\n[audio]\n"
                             "system_audio = false\nmicrophone = false\n\n[updates]\nauto = false\n"
                             "\n[ui]\ntheme = \"light\"\nwelcome_done = true\n")
        desktop.start_display()
        port = desktop.start_webdriver()
        if port is not None:
            try:
                scenario(port)
            except Exception as error:  # noqa: BLE001  (any failure is reported as one)
                traceback.print_exc()
                check(False, f"the scenario ran through: {error}")
        check(program.quit(), "the program quits")
        ran_through = True
    finally:
        code = desktop.finish(ran_through)
    return code


if __name__ == "__main__":
    sys.exit(main())
