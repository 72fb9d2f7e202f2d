"""The window as a user meets it: the real program's window on a private X server with openbox,
driven by WebKitWebDriver with the pointer and keys of xdotool, over a clips folder of fixture
clips made with ffmpeg.

- The listing: exports of a clip (" (trim)", " (clip)", " (Discord)") keep its game, so the game
  chips are the games alone; a 24 KB clip reads "0.02 MB"; the thumbnail of a clip that opens on
  a black screen is not black (djpeg decodes every thumbnail and measures it).
- A card's star, select and menu buttons, clicked with the pointer after a 1 s hover: each
  changes only its own state (the favourite in library.json, the selection, the menu) and opens
  no viewer, 10 of 10.
- List view at 1280 x 720: 8 rows or more wholly on screen.
- The viewer at 1280 x 720 and 960 x 640: the displayed picture lies inside the window, and a
  press on Play advances currentTime within 5 s.
- The export save dialog opens in the user's videos folder, not the clips folder that holds the
  clip of the suggested name: a bare name typed in it lands there.
- The settings sheet's buffer slider runs 15-120 s in steps of 5, and a correction the recorder
  makes shows beside the slider in the window's words.
- A click on the top bar's status, released, then the save shortcut a second later: a clip is
  saved (the window does not follow the pointer and hold the keyboard); then a drag of the
  window by its top bar moves it, and the shortcut saves again.
- The program's terminal stays quiet while videos are shown: the engine's note about a missing
  WebVTT encoder, printed by the page's process for each video, is in nurvo.log once and not on
  the terminal.
- The page's web process killed with SIGKILL: the library page is back within 10 s with one WARN
  line in nurvo.log, its new process printing into the log too; killed again within 10 s: the
  window closes, and a second start of the program builds a new one.

usage: window_use.py PROGRAM PRODUCT
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PRODUCT = sys.argv[1:3]
desktop = Desktop("nurvo-window-use-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
CLIPS = os.path.join(desktop.work, "clips")
TERMINAL = os.path.join(desktop.work, "terminal.txt")  # what the program prints
VIDEOS = os.path.join(desktop.env["HOME"], "Videos")

GAME = "Counter-Strike 2"
EXPORTS = [f"Nurvo 2026-12-15 07-04-10 {GAME}{suffix}.mp4"
           for suffix in ("", " (trim)", " (clip)", " (Discord)")]
DARK_START = "Nurvo 2026-12-15 07-05-00 Dark Start.mp4"
TINY = "tiny.mp4"
ROWS = [f"Row {n}.mp4" for n in range(1, 7)]

CARDS = """
return [...document.querySelectorAll('#grid .clip-card')].map((c) => ({
  id: c.dataset.id, title: c.querySelector('.clip-title').textContent,
  size: c.querySelector('.clip-size')?.textContent, selected: c.classList.contains('is-selected'),
}));
"""

BOX = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
return [r.left, r.top, r.width, r.height];
"""

# The displayed picture of the viewer's letterboxed video, and the viewport.
PICTURE = """
const v = document.querySelector('.viewer .viewer-video');
if (!v || v.readyState < 1 || !v.videoWidth || !v.videoHeight) return null;
const r = v.getBoundingClientRect();
const scale = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
const w = v.videoWidth * scale, h = v.videoHeight * scale;
return {left: r.left + (r.width - w) / 2, top: r.top + (r.height - h) / 2,
        right: r.left + (r.width + w) / 2, bottom: r.top + (r.height + h) / 2,
        width: innerWidth, height: innerHeight, ready: v.readyState};
"""

ADVANCES = """
const done = arguments[arguments.length - 1];
const v = document.querySelector('.viewer .viewer-video');
const begun = performance.now();
const poll = () => {
  if (v.currentTime > 0.3) return done({advanced: v.currentTime, after: performance.now() - begun});
  if (performance.now() - begun > 5000) return done({stuck: v.currentTime, ready: v.readyState,
                                                      paused: v.paused});
  setTimeout(poll, 50);
};
poll();
"""


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, timeout=120)


def make_clips():
    """The clips, made aside and moved in whole."""
    staging = tempfile.mkdtemp(prefix="staging-", dir=desktop.work)
    moving = ["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30"]
    h264 = ["-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p",
            "-movflags", "+faststart"]
    for name in EXPORTS:
        ffmpeg(*moving, "-t", "4", *h264, os.path.join(staging, name))
    # Black for its first 1.5 s, as a game's loading screen: the thumbnail's first frame (at
    # 0.8 s) is black.
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=8", "-vf",
           "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='lt(t,1.5)'", *h264,
           os.path.join(staging, DARK_START))
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-t", "1", "-c:v", "libx264",
           "-preset", "ultrafast", "-crf", "35", "-pix_fmt", "yuv420p",
           os.path.join(staging, TINY))
    for name in ROWS:
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-t", "2", *h264,
               os.path.join(staging, name))
    for name in os.listdir(staging):
        os.rename(os.path.join(staging, name), os.path.join(CLIPS, name))


def cards(session):
    return session.run(CARDS)


def window_point(session, selector):
    """The screen point at the centre of an element (the view fills the window)."""
    left, top, width, height = session.run(BOX, selector)
    x, y, _, _ = desktop.geometry(program.main_window())
    return x + round(left + width / 2), y + round(top + height / 2)


def resize(width, height):
    window = program.main_window()
    desktop.tool("xdotool", "windowsize", window, str(width), str(height))
    return wait_for(lambda: desktop.geometry(window)[2:] == (width, height), 5)


def thumbnail_brightness():
    """{file: mean brightness 0-255} of the thumbnails made, decoded by djpeg."""
    folder = os.path.join(CLIPS, "thumbs")
    found = {}
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        ppm = subprocess.run(["djpeg", "-grayscale", "-pnm", os.path.join(folder, name)],
                             capture_output=True, timeout=30).stdout
        header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if header:
            pixels = ppm[header.end():]
            found[name] = sum(pixels) / max(1, len(pixels))
    return found


def listing(session):
    make_clips()
    total = len(EXPORTS) + 2 + len(ROWS)
    check(wait_for(lambda: len(cards(session)) == total, 30),
          f"the clips appear ({len(cards(session))} of {total})")
    chips = session.run("return [...document.querySelectorAll('#games [data-game]')]"
                        ".map((c) => c.dataset.game);")
    check(chips == ["Counter-Strike 2", "Dark Start"],
          f"the exports keep their game: the chips are the games alone ({chips})")
    tiny = next((c for c in cards(session) if c["title"] == "tiny"), {})
    size = os.path.getsize(os.path.join(CLIPS, TINY))
    check(tiny.get("size") == f"{size / 1024 ** 2:.2f} MB" and tiny.get("size") != "0.00 MB",
          f"a {size} byte clip reads {tiny.get('size')}")
    made = wait_for(lambda: len(thumbnail_brightness()) == total, 90)
    levels = thumbnail_brightness()
    check(bool(made), f"a thumbnail for every clip ({len(levels)} of {total})")
    dark = {name: round(level, 1) for name, level in levels.items() if level < 16}
    check(not dark, f"no thumbnail is black (darkest {min(levels.values(), default=None)}; "
                    f"black: {dark})")
    log = program.log_text()
    later = re.findall(r"thumbnail of ([^:]+): the frame at [0-9.]+ s is black", log)
    check(later == [DARK_START],
          f"only the clip that opens on black needed a later frame ({later})")
    # The engine may report a seek done before it can draw the frame: the page waits for it.
    waited = re.findall(r"thumbnail of ([^:]+): the frame at [0-9.]+ s could be drawn (\d+) ms "
                        r"after the seek", log)
    print(f"note: frames drawn after a wait: {waited}", flush=True)


def favourites():
    try:
        with open(os.path.join(CLIPS, "library.json"), encoding="utf-8") as f:
            return set(json.load(f).get("favorites", []))
    except (OSError, ValueError):
        return set()


def card_buttons(session):
    """Ten pointer clicks on card buttons, each after a 1 s hover."""
    session.run("document.getElementById('grid').scrollIntoView({block: 'start'});")
    time.sleep(0.5)
    acts = ["fav", "select", "menu"] * 3 + ["fav"]
    right = 0
    for n, act in enumerate(acts):
        card = session.run("return document.querySelectorAll('#grid .clip-card')[arguments[0]]"
                           ".dataset.id;", n % 4)
        selector = f'#grid .clip-card[data-id="{card}"] [data-act="{act}"]'
        x, y = window_point(session, selector)
        desktop.tool("xdotool", "mousemove", str(x), str(y))
        time.sleep(1.0)
        before = (favourites(), [c["id"] for c in cards(session) if c["selected"]])
        desktop.tool("xdotool", "click", "1")
        time.sleep(0.6)
        if act == "fav":  # library.json is written by the service a moment later
            wait_for(lambda: favourites() != before[0], 5)
        after = (favourites(), [c["id"] for c in cards(session) if c["selected"]])
        viewer = session.run("return !!document.querySelector('.viewer');")
        menu = session.run("return !!document.querySelector('.menu');")
        ok = (not viewer and (after[0] != before[0]) == (act == "fav")
              and (after[1] != before[1]) == (act == "select") and menu == (act == "menu"))
        if act == "fav":
            ok = ok and (card in after[0]) != (card in before[0])
        right += ok
        if not ok:
            print(f"click {n} on {act} of {card}: viewer {viewer}, menu {menu}, "
                  f"favourites {before[0]} -> {after[0]}, selected {before[1]} -> {after[1]}",
                  flush=True)
        desktop.tool("xdotool", "key", "Escape")  # the menu, the selection or the viewer goes
        time.sleep(0.3)
    check(right == len(acts), f"each button did only its own action: {right} of {len(acts)}")


def list_rows(session):
    session.run("document.querySelector('#view [data-view=\"list\"]').click();")
    session.run("document.getElementById('grid').scrollIntoView({block: 'start'});")
    time.sleep(0.5)
    rows = session.run("return [...document.querySelectorAll('#grid .clip-card')].filter((c) => {"
                       "const r = c.getBoundingClientRect(); return r.top >= 0 && "
                       "r.bottom <= innerHeight; }).length;")
    check(rows >= 8, f"list view at 1280 x 720: {rows} rows on screen")
    session.run("document.querySelector('#view [data-view=\"grid\"]').click();")


def viewer(session, width, height):
    check(resize(width, height), f"the window is {width} x {height}")
    time.sleep(0.5)
    session.run("const card = [...document.querySelectorAll('#grid .clip-card')]"
                ".find((c) => c.querySelector('.clip-title').textContent === 'Row 1');"
                "card.querySelector('.clip-meta').click();")
    # The picture is measured once the clip's metadata and its size are in, in one query: the
    # web view may give the one a moment before the other.
    picture = wait_for(lambda: session.run(PICTURE), 10)
    check(picture is not None, f"the viewer loads the clip at {width} x {height}")
    inside = bool(picture) and (
        picture["left"] >= 0 and picture["top"] >= 0 and picture["right"] <= picture["width"]
        and picture["bottom"] <= picture["height"] and picture["width"] == width)
    check(inside, f"the whole picture lies in the {width} x {height} window ({picture})")
    x, y = window_point(session, '.viewer [data-v="play"]')
    desktop.tool("xdotool", "mousemove", str(x), str(y))
    time.sleep(0.2)
    desktop.tool("xdotool", "click", "1")
    played = session.run_async(ADVANCES)
    check("advanced" in played, f"at {width} x {height} a press on Play plays it ({played})")
    session.run("document.querySelector('.viewer .viewer-video').pause();")


def export_dialog(session):
    """The viewer of Row 1 is open: a bare name typed in the save dialog lands in the videos
    folder, where the dialog opened."""
    session.run("document.querySelector('.viewer [data-v=\"export-file\"]').click();")
    dialog = wait_for(lambda: desktop.windows_titled("Export the clip in full quality"), 15)
    check(bool(dialog), "the save dialog opens")
    if not dialog:
        return
    desktop.tool("xdotool", "windowactivate", "--sync", dialog[-1])
    time.sleep(0.5)
    desktop.tool("xdotool", "key", "ctrl+a")
    desktop.tool("xdotool", "type", "--delay", "20", "exported here.mp4")
    time.sleep(0.3)
    desktop.tool("xdotool", "key", "Return")
    target = os.path.join(VIDEOS, "exported here.mp4")
    check(wait_for(lambda: os.path.exists(target), 30),
          f"the file lands in the videos folder ({sorted(os.listdir(VIDEOS))})")
    wait_for(lambda: session.run("return document.querySelector('.viewer .viewer-job')"
                                 "?.dataset.state;") in ("done", "failed"), 30)
    session.run("document.querySelector('.viewer [data-v=\"close\"].btn')?.click();")


def terminal_text():
    with open(TERMINAL, encoding="utf-8", errors="replace") as f:
        return f.read()


def quiet_terminal():
    """After the thumbnails and two viewers: the engine's note is in the log once, not on the
    terminal."""
    note = "wasn't able to find a WebVTT encoder"
    printed = [line for line in terminal_text().splitlines() if note in line]
    logged = [line for line in program.log_text().splitlines() if note in line]
    check(not printed, f"the terminal has no WebVTT note ({len(printed)} lines)")
    check(len(logged) == 1 and " INFO  WebKit: " in logged[0],
          f"the log has the note once, at INFO ({logged})")


def settings(session):
    session.run("location.hash = '#settings/buffer';")
    check(wait_for(lambda: session.run(
        "return !!document.querySelector('.sheet-settings [data-key=\"buffer.seconds\"]');"), 5),
        "the settings sheet opens at the buffer")
    attrs = session.run("const r = document.querySelector('[data-key=\"buffer.seconds\"]');"
                        "return [r.min, r.max, r.step];")
    check(attrs == ["15", "120", "5"], f"the buffer slider runs 15-120 s by 5 ({attrs})")
    # A control that offered more, as the slider once did: the recorder corrects 255 to 120 and
    # the sheet says so beside the slider.
    session.run("const r = document.querySelector('[data-key=\"buffer.seconds\"]');"
                "r.max = '600'; r.value = '255';"
                "r.dispatchEvent(new Event('change', {bubbles: true}));")
    fix = wait_for(lambda: session.run(
        "const f = document.querySelector('.setting-fix[data-fix-for=\"buffer.seconds\"]');"
        "return f && f.previousElementSibling?.dataset.key === 'buffer.seconds' ? f.textContent"
        " : null;"), 10)
    check(fix == "Replay buffer length: 120 s is the longest",
          f"the correction stands beside the slider ({fix})")
    check("seconds = 120" in (program.read("config.toml") or ""), "config.toml keeps 120")
    session.run("location.hash = '';")


def clips_saved():
    return sorted(n for n in os.listdir(CLIPS) if n.endswith(".mp4") and n.startswith(PRODUCT))


def shortcut_saves(what):
    """Whether the save shortcut, pressed after `what`, adds a clip to the folder."""
    before = clips_saved()
    desktop.tool("xdotool", "key", "alt+F10")
    added = wait_for(lambda: len(clips_saved()) > len(before), 20, 0.2)
    check(bool(added), f"the save shortcut after {what} saves a clip ({clips_saved()})")


def shortcut_after_click_and_drag(session):
    code, _, err = program.run("start")
    check(code == 0, f"the buffer starts ({err.strip()})")
    check(program.wait_status("buffered_seconds", 2, 20), "the buffer holds 2 s")
    window = program.main_window()
    x, y = window_point(session, "#rec-status")
    desktop.tool("xdotool", "mousemove", str(x), str(y))
    desktop.tool("xdotool", "click", "1")
    time.sleep(1)
    shortcut_saves("a click on the top bar")

    before = desktop.geometry(window)
    desktop.tool("xdotool", "mousemove", str(x), str(y))
    desktop.tool("xdotool", "mousedown", "1")
    for step in range(1, 11):
        desktop.tool("xdotool", "mousemove", str(x - 8 * step), str(y + 6 * step))
        time.sleep(0.03)
    # As a user does, the button is held and the pointer kept moving until the window follows:
    # on a starved machine the page's press may reach the window manager only after 300 ms.
    deadline = time.monotonic() + 5
    wiggle = 0
    while desktop.geometry(window)[:2] == before[:2] and time.monotonic() < deadline:
        wiggle ^= 1
        desktop.tool("xdotool", "mousemove", str(x - 80 - 4 * wiggle), str(y + 60 + 3 * wiggle))
        time.sleep(0.05)
    desktop.tool("xdotool", "mouseup", "1")
    moved = wait_for(lambda: desktop.geometry(window)[:2] != before[:2], 5)
    check(bool(moved), f"a drag by the top bar moves the window ({before[:2]} -> "
                       f"{desktop.geometry(window)[:2]})")
    time.sleep(1)
    shortcut_saves("a drag of the window")
    program.run("auto")


def web_processes():
    """Pids of the program's web processes: WebKitWebProcess children of a process running the
    program in this desktop (the front replaces itself with the recorder beside it)."""
    runtime = desktop.env["XDG_RUNTIME_DIR"].encode()
    programs = {os.path.realpath(PROGRAM),
                os.path.realpath(os.path.join(os.path.dirname(PROGRAM), "nurvo-recorder"))}
    owners, children = set(), {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if runtime not in environ:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if os.path.realpath(exe) in programs:
            owners.add(int(pid))
        elif "WebKitWebProcess" in exe:
            children[int(pid)] = parent
    return sorted(pid for pid, parent in children.items() if parent in owners)


def crash_warnings():
    return re.findall(r"WARN.*webview: the page's process ended.*", program.log_text())


def page_answers(point, window):
    """Whether the page handles its own minimise button: a click on it iconifies the window
    (a page whose process is gone leaves a picture that does nothing)."""
    desktop.tool("xdotool", "mousemove", *map(str, point))
    time.sleep(0.1)
    desktop.tool("xdotool", "click", "1")
    return wait_for(lambda: "_NET_WM_STATE_HIDDEN" in desktop.net_state(window), 1)


def page_crash(session):
    """Last: WebKitWebDriver ends its session once the page's process has crashed, so the page
    is seen answering through its own window buttons."""
    window = program.main_window()
    point = window_point(session, 'header[data-titlebar] [data-win="minimize"]')
    processes = web_processes()
    check(len(processes) == 1, f"one web process runs the page ({processes})")
    if len(processes) != 1:
        return
    # A new web process and the page in it, found by clicks a second apart: within half as
    # long again as the whole start took, plus 2 s; 10 s at least.
    allowed = max(10.0, 1.5 * page_start_s + 2.0)
    killed = time.monotonic()
    os.kill(processes[0], signal.SIGKILL)
    fresh = wait_for(lambda: [p for p in web_processes() if p not in processes], allowed)
    outputs = [os.readlink(f"/proc/{pid}/fd/2") for pid in fresh or []]
    check(bool(outputs) and all(o.startswith("pipe:") for o in outputs),
          f"the new page process prints into the program's pipe, not the terminal ({outputs})")
    back = wait_for(lambda: fresh and page_answers(point, window),
                    max(0.1, allowed - (time.monotonic() - killed)))
    took = time.monotonic() - killed
    check(bool(back), f"the library page is back in the same window {took:.1f} s after "
                      f"SIGKILL (allowed {allowed:.1f} s; the first start took "
                      f"{page_start_s:.1f} s): its minimise button works (web process {fresh})")
    warnings = crash_warnings()
    check(len(warnings) == 1 and "(crashed)" in warnings[0],
          f"one WARN line names the crash ({warnings})")

    # Again, each time a fresh process runs the page, until the window closes: an end within
    # 10 s of the last one closes it (on a loaded machine the page may take longer than 10 s to
    # come back, and then one more end is loaded again first).
    kills = [killed]
    while program.main_window() is not None and len(kills) < 4:
        current = wait_for(web_processes, 10)
        if not current:
            break
        kills.append(time.monotonic())
        os.kill(current[0], signal.SIGKILL)
        wait_for(lambda: program.main_window() is None
                 or [p for p in web_processes() if p not in current], 10)
    closed = wait_for(lambda: program.main_window() is None, 5)
    gaps = [round(b - a, 1) for a, b in zip(kills, kills[1:])]
    check(bool(closed) and gaps and gaps[-1] < 10 and all(g >= 10 for g in gaps[:-1]),
          f"an end within 10 s of the last closes the window (seconds between ends: {gaps})")
    warnings = crash_warnings()
    check(len(warnings) == len(kills) and "again within 10 s" in warnings[-1]
          and all("loading the page again" in w for w in warnings[:-1]),
          f"one WARN line an end, the last one closing ({warnings[1:]})")
    check(program.run("ping")[0] == 0, "the program keeps running")
    program.run()  # a second start asks the running program for its window: a fresh one
    reopened = wait_for(lambda: program.main_window() is not None
                        and desktop.mapped(program.main_window()), 15)
    check(bool(reopened), "the next show builds a new window")


# How long the program, its window and its page took to come up at the start: the reference a
# page reloaded after a crash is held to on this machine, in this run.
page_start_s = 0.0


def scenario(port):
    global page_start_s
    began = time.monotonic()
    session = program.session(port)
    try:
        check(wait_for(lambda: session.run(
            "return !document.getElementById('empty').hidden;"), 20),
            "the page shows the empty folder")
        page_start_s = time.monotonic() - began
        check(resize(1280, 720), "the window is 1280 x 720")
        listing(session)
        card_buttons(session)
        list_rows(session)
        viewer(session, 960, 640)
        session.run("document.querySelector('.viewer [data-v=\"close\"].btn')?.click();")
        viewer(session, 1280, 720)
        export_dialog(session)
        quiet_terminal()
        settings(session)
        shortcut_after_click_and_drag(session)
        page_crash(session)
    finally:
        session.close()


def main():
    ran_through = False
    try:
        os.makedirs(CLIPS)
        os.makedirs(VIDEOS)
        program.write_config(f"version = 3\n\n[storage]\nclips_dir = {json.dumps(CLIPS)}\n\n"
                             "[audio]\nsystem_audio = false\nmicrophone = false\n\n"
                             "[updates]\nauto = false\n\n[ui]\nwelcome_done = true\n")
        desktop.start_display()
        port = desktop.start_webdriver(TERMINAL)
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
