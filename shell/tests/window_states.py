"""The library page's states as a user sees them in the real window: the program on a private X
server with openbox, driven by WebKitWebDriver with the pointer and keys of xdotool. Before and
after each action a screenshot of the window goes to build/window-screenshots (or the folder
NURVO_SCREENSHOTS names).

- The storage section names the default folder in effect, as the user's folders file sets it
  ("…/Movies/Nurvo (the default)"); a folder picked with its Change button in the folder dialog
  redraws the meter: the legend reads the new folder's size (summed from the files) and the bar's
  share is that size against the clean-up's 200 GB limit.
- The top bar's dot, read from the screen: not green while the recorder is idle, green while
  the buffer runs.
- No scroll bar under the settings tabs; "New collection" as tall as its neighbours; a
  favourite's card menu with each item on one line.
- A clip without a game: its card says the word the recorder's notice uses for one (read from
  the recorder's source).
- The dock covers no card: scrolled to the end at 1280 x 720 and 960 x 640, the last card's
  bottom lies above the dock's top.
- A trim saved in place: the viewer then shows the saved clip's length and size, as ffprobe and
  the file system read them.

usage: window_states.py PROGRAM PRODUCT
"""
import os
import re
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
desktop = Desktop("nurvo-window-states-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
HOME = desktop.env["HOME"]
MOVIES = os.path.join(HOME, "Movies")
CLIPS = os.path.join(desktop.work, "Picked Clips")
SHOTS = os.environ.get("NURVO_SCREENSHOTS") or os.path.join(ROOT, "build", "window-screenshots")

GAME = "Rocket League"
ROWS = [f"Nurvo 2026-12-15 07-{n:02d}-00 {GAME}.mp4" for n in range(14)]
DESKTOP_CLIP = "Nurvo 2026-12-15 08-00-00.mp4"
TRIMMED = "Nurvo 2026-12-15 09-00-00 Trim Me.mp4"

BOX = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
return [r.left, r.top, r.width, r.height];
"""


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, timeout=120)


def make_clips(folder):
    h264 = ["-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"]
    for name in ROWS + [DESKTOP_CLIP]:
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-t", "2", *h264,
               os.path.join(folder, name))
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-t", "6", *h264,
           "-movflags", "+faststart", os.path.join(folder, TRIMMED))


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder)
               if n.endswith(".mp4"))


def shot(name):
    """A screenshot of the window, named in order."""
    shot.count = getattr(shot, "count", 0) + 1
    path = os.path.join(SHOTS, f"{shot.count:02d}-{name}.png")
    desktop.tool("import", "-window", program.main_window(), path)
    return path


def window_point(session, selector):
    left, top, width, height = session.run(BOX, selector)
    x, y, _, _ = desktop.geometry(program.main_window())
    return x + round(left + width / 2), y + round(top + height / 2)


def click(session, selector):
    x, y = window_point(session, selector)
    desktop.tool("xdotool", "mousemove", str(x), str(y))
    time.sleep(0.2)
    desktop.tool("xdotool", "click", "1")


def resize(width, height):
    window = program.main_window()
    desktop.tool("xdotool", "windowsize", window, str(width), str(height))
    return wait_for(lambda: desktop.geometry(window)[2:] == (width, height), 5)


def folder_dialog(folder):
    """Types `folder` into the folder dialog once it shows; whether it took it."""
    title = "Folder for your Nurvo clips"
    dialog = wait_for(lambda: desktop.windows_titled(title), 20, 0.1)
    if not dialog:
        return False
    desktop.tool("xdotool", "windowactivate", "--sync", dialog[-1])
    time.sleep(0.5)
    for keys in (["key", "ctrl+l"], ["key", "ctrl+a"], ["type", "--delay", "20", folder],
                 ["key", "Return"]):
        desktop.tool("xdotool", *keys)
        time.sleep(0.3)
    return wait_for(lambda: not desktop.windows_titled(title), 10, 0.1)


def storage(session):
    session.run("location.hash = '#settings/storage';")
    text = wait_for(lambda: session.run(
        "const p = document.getElementById('folder-path');"
        "return p && p.offsetParent && p.textContent.includes('(the default)') ? p.textContent"
        " : null;"), 10)
    shot("storage-default-folder")
    bar = session.run("const b = document.querySelector('.sheet-settings .catbar');"
                      "const st = getComputedStyle(b);"
                      "return b.offsetHeight - b.clientHeight - parseFloat(st.borderTopWidth)"
                      " - parseFloat(st.borderBottomWidth);")
    check(bar == 0, f"no scroll bar under the settings tabs ({bar} px of one)")
    expected = os.path.join(MOVIES, PRODUCT) + " (the default)"
    check(text == expected, f"the storage section names the default folder: {text!r} "
                            f"(expected {expected!r})")
    before = session.run("return document.querySelector('.legend-clips')?.textContent;")

    make_clips(CLIPS)
    with open(os.path.join(CLIPS, "library.json"), "w", encoding="utf-8") as f:
        f.write('{"favorites": ["%s"]}' % ROWS[0])
    click(session, "#folder-change")
    check(folder_dialog(CLIPS), "the folder dialog took the typed folder")
    size = folder_bytes(CLIPS)
    legend = f"Clips · {round(size / 1024 ** 2)} MB"
    drawn = wait_for(lambda: session.run(
        "const m = document.querySelector('.storage-meter');"
        "return !m.hidden && m.querySelector('.legend-clips').textContent === arguments[0] ? "
        "[m.querySelector('.legend-clips').textContent, "
        "parseFloat(m.querySelector('.meter-clips').style.width)] : null;", legend), 15)
    shot("storage-after-folder-change")
    check(bool(drawn), f"after the change the meter reads the new folder: {drawn} (expected "
                       f"{legend!r}; before {before!r})")
    if drawn:
        share = 100 * size / (200 * 1024 ** 3)
        check(abs(drawn[1] - share) <= share * 0.01,
              f"the bar's share is {size} bytes of 200 GB: {drawn[1]} % (expected {share:.5f})")
    path = session.run("return document.getElementById('folder-path').textContent;")
    check(path == CLIPS, f"the section names the picked folder ({path!r})")
    click(session, ".sheet-settings .sheet-close")
    check(wait_for(lambda: not session.run(
        "return document.body.classList.contains('sheet-open');"), 5), "the sheet closes")
    time.sleep(0.5)


def dot_colour(session):
    """The colour at the dot's centre in an image of the window, as "RRGGBB"."""
    left, top, width, height = session.run(BOX, "#rec-status .rec-dot")
    text = desktop.tool("import", "-window", program.main_window(), "-depth", "8", "-crop",
                        f"1x1+{round(left + width / 2)}+{round(top + height / 2)}", "txt:-")
    match = re.search(r"#([0-9A-Fa-f]{6})", text)
    return match.group(1).upper() if match else None


def greenish(rgb):
    r, g, b = (int(rgb[i:i + 2], 16) for i in (0, 2, 4)) if rgb else (0, 0, 0)
    return g > 150 and g > r + 60 and g > b + 60


def pill(session):
    session.run("document.querySelector('#rec-status').scrollIntoView();")
    check(wait_for(lambda: session.run(
        "return document.getElementById('rec-status').dataset.state;") == "idle", 10),
        "the top bar shows the idle recorder")
    idle = dot_colour(session)
    shot("pill-idle")
    check(not greenish(idle), f"the idle dot is not green on the screen (#{idle})")
    code, _, err = program.run("start")
    check(code == 0, f"the buffer starts ({err.strip()})")
    buffering = wait_for(lambda: session.run(
        "return document.getElementById('rec-status').dataset.state;") == "buffering", 10)
    time.sleep(0.5)
    running = dot_colour(session)
    shot("pill-buffering")
    check(bool(buffering) and greenish(running),
          f"the dot is green on the screen while the buffer runs (#{running})")
    program.run("auto")


def notice_word():
    with open(os.path.join(ROOT, "service", "capture", "clips.cpp"), encoding="utf-8") as f:
        return re.search(r'game \? \*game : std::string\("([^"]+)"\)', f.read()).group(1)


def card_of(session, title):
    return session.run(
        "const c = [...document.querySelectorAll('#grid .clip-card')].find((c) =>"
        " c.querySelector('.clip-title').textContent === arguments[0]);"
        "if (!c) return null; c.scrollIntoView({block: 'center'});"
        "return {id: c.dataset.id, game: c.querySelector('.clip-game').textContent};", title)


def no_game(session):
    check(wait_for(lambda: len(session.run(
        "return [...document.querySelectorAll('#grid .clip-card')];")) == len(ROWS) + 2, 30),
        "every clip of the picked folder has its card")
    card = wait_for(lambda: card_of(session, DESKTOP_CLIP[:-4]), 10)
    time.sleep(0.3)
    shot("card-without-game")
    word = notice_word()
    check(bool(card) and card["game"] == word,
          f"the card of a clip without a game says {word!r}, as the notice: {card}")
    heights = session.run(
        "const b = [...document.querySelectorAll('button')].find((b) =>"
        " b.textContent.trim() === 'New collection');"
        "return [...b.parentElement.querySelectorAll(':scope > button')].map((n) =>"
        " [n.textContent.trim(), n.getBoundingClientRect().height]);")
    check(len({h for _, h in heights}) == 1,
          f"\"New collection\" is as tall as its neighbours ({heights})")


def card_menu(session):
    """A favourite's card menu (the folder's library.json names it): each item on one line
    ("Remove from favourites" the longest)."""
    card = card_of(session, ROWS[0][:-4])
    time.sleep(0.3)
    x, y = window_point(session, f'#grid .clip-card[data-id="{card["id"]}"] [data-act="menu"]')
    desktop.tool("xdotool", "mousemove", str(x), str(y))
    time.sleep(1.0)
    desktop.tool("xdotool", "click", "1")
    items = wait_for(lambda: session.run(
        "return [...document.querySelectorAll('.menu [role=menuitem]')].map((b) =>"
        " [b.querySelector('.menu-label').textContent, b.getBoundingClientRect().height]);"), 5)
    shot("card-menu-of-a-favourite")
    labels = [label for label, _ in items or []]
    check("Remove from favourites" in labels and len({h for _, h in items}) == 1,
          f"the card menu's items are one line each ({items})")
    desktop.tool("xdotool", "key", "Escape")
    check(wait_for(lambda: not session.run("return !!document.querySelector('.menu');"), 5),
          "Escape closes the menu")


def dock(session, width, height):
    check(resize(width, height), f"the window is {width} x {height}")
    time.sleep(0.5)
    session.run("document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight;"
                "for (const e of document.querySelectorAll('*')) "
                "if (e.scrollHeight > e.clientHeight + 1 && getComputedStyle(e).overflowY !== "
                "'visible') e.scrollTop = e.scrollHeight;")
    time.sleep(0.8)
    boxes = session.run(
        "const cards = [...document.querySelectorAll('#grid .clip-card')];"
        "const last = Math.max(...cards.map((c) => c.getBoundingClientRect().bottom));"
        "const dock = document.getElementById('dock').getBoundingClientRect();"
        "return {last, dock: dock.top, inner: innerHeight};")
    shot(f"dock-end-{width}x{height}")
    check(boxes["last"] <= boxes["dock"],
          f"at {width} x {height} the last row ends above the dock ({boxes})")


def probe(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                           "csv=p=0", path], capture_output=True, text=True, timeout=30)
    return float(done.stdout.strip() or 0)


def trim_save(session):
    card = card_of(session, TRIMMED[:-4])
    if not check(bool(card), "the clip to trim has its card"):
        return
    session.run("document.querySelector(`#grid .clip-card[data-id=\"${arguments[0]}\"] "
                ".clip-meta`).click();", card["id"])
    check(wait_for(lambda: session.run(
        "return document.querySelector('.viewer .viewer-video')?.readyState >= 1;"), 15),
        "the viewer loads the clip")
    facts_before = session.run("return document.querySelector('.viewer-facts').textContent;")
    # The out handle two seconds earlier with the keys, as a user moves it.
    x, y = window_point(session, ".viewer [data-handle='out']")
    desktop.tool("xdotool", "mousemove", str(x), str(y))
    session.run("document.querySelector(\".viewer [data-handle='out']\").focus();")
    for _ in range(2):
        desktop.tool("xdotool", "key", "shift+Left")
        time.sleep(0.2)
    shot("viewer-trim-before-save")
    click(session, ".viewer [data-v='save']")
    path = os.path.join(CLIPS, TRIMMED)
    saved = wait_for(lambda: abs(probe(path) - 4.0) < 0.2, 30, 0.5)
    check(bool(saved), f"the clip is trimmed in place to 4 s (ffprobe: {probe(path)})")
    length = f"0:{round(probe(path)):02d}"
    size = f"{os.path.getsize(path) / 1024 ** 2:.2f} MB"
    facts = wait_for(lambda: (lambda f: f if f and length in f and size in f else None)(
        session.run("return document.querySelector('.viewer-facts')?.textContent;")), 15)
    shot("viewer-after-save")
    shown = session.run("return document.querySelector('.viewer-facts')?.textContent;")
    check(bool(facts), f"the viewer shows the saved clip: {shown!r} (expected {length} and "
                       f"{size}; before {facts_before!r})")
    session.run("document.querySelector('.viewer [data-v=\"close\"].btn')?.click();")


def scenario(port):
    session = program.session(port)
    try:
        check(wait_for(lambda: session.run(
            "return !document.getElementById('empty').hidden;"), 30),
            "the page shows the empty default folder")
        check(resize(1280, 720), "the window is 1280 x 720")
        storage(session)
        pill(session)
        no_game(session)
        card_menu(session)
        dock(session, 1280, 720)
        dock(session, 960, 640)
        check(resize(1280, 720), "the window is 1280 x 720 again")
        trim_save(session)
    finally:
        session.close()


def main():
    ran_through = False
    try:
        os.makedirs(SHOTS, exist_ok=True)
        for old in os.listdir(SHOTS):
            if old.endswith(".png"):
                os.remove(os.path.join(SHOTS, old))
        os.makedirs(CLIPS)
        os.makedirs(os.path.join(MOVIES, PRODUCT))
        user_dirs = os.path.join(desktop.env["XDG_CONFIG_HOME"], "user-dirs.dirs")
        os.makedirs(os.path.dirname(user_dirs))
        with open(user_dirs, "w", encoding="utf-8") as f:
            f.write('XDG_VIDEOS_DIR="$HOME/Movies"\n')
        program.write_config("version = 3\n\n[audio]\nsystem_audio = false\nmicrophone = false"
                             "\n\n[updates]\nauto = false\n\n[ui]\nwelcome_done = true\n")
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
        code = program.finish(ran_through)
    print(f"screenshots in {SHOTS}", flush=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
