"""The library page in the real program's window (WebKitWebDriver on a private X server with
openbox), over a clips folder of fixture clips made with ffmpeg: clips put in the folder while
the page is open appear without a click; the page makes their thumbnails two at a time, the
thumbs folder ends with one JPEG per clip (djpeg decodes each) and after a reload the cards show
them from thumbBase; the viewer plays a clip from the loopback listener and seeks; a trim of
2.0-5.0 s exported to a file typed in the GTK save dialog reaches the service as 2000 and 5000 ms
and gives a file ffprobe accepts; Save with "keep the original" adds a library clip, Save without
it replaces the clip and puts the original in the freedesktop trash; a rename in the title pill
renames the file; a delete moves it to the trash and its card goes; two clips dragged from
another program onto the window are listed in the import sheet and imported; a clip saved with
`nurvo save` appears without a click.

usage: library_window.py PROGRAM PRODUCT DRAG_SOURCE
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, PRODUCT, DRAG_SOURCE = sys.argv[1:4]
desktop = Desktop("nurvo-library-window-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check
CLIPS = os.path.join(desktop.work, "clips")
TRASH = os.path.join(desktop.env["XDG_DATA_HOME"], "Trash", "files")
NAMES = ["Alpha run", "Bravo run", "Charlie run"]

# Counts the page's thumbnail videos (crossorigin, outside the viewer) that hold a clip at once.
COUNT_THUMB_VIDEOS = """
window.thumbVideos = {now: 0, most: 0, total: 0};
const src = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
const thumbVideo = (v) => v instanceof HTMLVideoElement && v.crossOrigin === 'anonymous' && !v.isConnected;
Object.defineProperty(HTMLMediaElement.prototype, 'src', {
  configurable: true,
  get() { return src.get.call(this); },
  set(value) {
    if (thumbVideo(this) && !this.__counted) {
      this.__counted = true;
      const c = window.thumbVideos;
      c.now += 1; c.total += 1; c.most = Math.max(c.most, c.now);
    }
    src.set.call(this, value);
  },
});
const remove = Element.prototype.removeAttribute;
Element.prototype.removeAttribute = function (name) {
  if (name === 'src' && this.__counted) { this.__counted = false; window.thumbVideos.now -= 1; }
  return remove.call(this, name);
};
"""

CARDS = """
return [...document.querySelectorAll('#grid .clip-card')].map((c) => {
  const img = c.querySelector('img.thumb-img');
  return {id: c.dataset.id, title: c.querySelector('.clip-title').textContent,
          img: img ? img.getAttribute('src') : null,
          loaded: img ? img.complete && img.naturalWidth : 0};
});
"""

# Waits for the viewer's video to advance half a second after a press on its play button.
PLAYING = """
const done = arguments[arguments.length - 1];
const v = document.querySelector('.viewer .viewer-video');
if (!v) return done({error: 'no viewer video'});
const from = 0, begun = performance.now();
const poll = () => {
  if (v.error) return done({error: v.error.code});
  if (v.currentTime >= from + 0.5) return done({advanced: v.currentTime - from});
  if (performance.now() - begun > 20000) return done({timeout: v.currentTime, ready: v.readyState});
  setTimeout(poll, 50);
};
poll();
"""

SEEK = """
const [ms, done] = arguments;
const v = document.querySelector('.viewer .viewer-video');
v.addEventListener('seeked', () => {
  const at = v.currentTime, begun = performance.now();
  const poll = () => {
    if (v.currentTime >= at + 0.3) return done({at, on: v.currentTime});
    if (performance.now() - begun > 10000) return done({stuck: v.currentTime, at});
    setTimeout(poll, 50);
  };
  if (v.paused) v.play().catch(() => {});
  poll();
}, {once: true});
const seek = document.querySelector('.viewer .stage-seek');
seek.value = String(ms);
seek.dispatchEvent(new Event('input', {bubbles: true}));
"""

# Moves a trim handle with its keys: Shift + an arrow moves it by a second.
TRIM_KEYS = """
const [which, key, times] = arguments;
const handle = document.querySelector(`.viewer [data-handle="${which}"]`);
handle.focus();
for (let i = 0; i < times; ++i) {
  handle.dispatchEvent(new KeyboardEvent('keydown', {key, shiftKey: true, bubbles: true}));
}
return Number(handle.getAttribute('aria-valuenow'));
"""

JOB = "return document.querySelector('.viewer .viewer-job')?.dataset.state;"

CLOSE_SHEET = """
const done = arguments[arguments.length - 1];
[...document.querySelectorAll('[data-close]')].find((b) => b.offsetParent !== null)?.click();
requestAnimationFrame(() => done(!document.body.classList.contains('sheet-open')));
"""


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, timeout=120)


def probe_seconds(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                           "-of", "json", path], capture_output=True, text=True, timeout=30)
    try:
        return float(json.loads(done.stdout)["format"]["duration"]) if done.returncode == 0 \
            else None
    except (KeyError, ValueError):
        return None


def make_clips():
    """Three 8-second clips made aside and moved in whole, a minute apart in age."""
    staging = tempfile.mkdtemp(prefix="staging-", dir=desktop.work)
    for index, name in enumerate(NAMES):
        path = os.path.join(staging, name + ".mp4")
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i",
               f"sine=frequency={440 + 110 * index}:sample_rate=48000", "-t", "8", "-c:v",
               "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac",
               "-movflags", "+faststart", path)
        stamp = time.time() - 60 * (len(NAMES) - index)
        os.utime(path, (stamp, stamp))
    for name in NAMES:
        os.rename(os.path.join(staging, name + ".mp4"), os.path.join(CLIPS, name + ".mp4"))


def export_logged(title, target):
    """The service's export line of `title` trimmed to 2000-5000 ms in full quality."""
    return re.search(r"export [^:]+: " + re.escape(title) + r"\.mp4 \[2000 ms → 5000 ms\] Full → "
                     + re.escape(target), program.log_text()) is not None


def cards(session):
    return session.run(CARDS)


def card_count(session, n):
    return wait_for(lambda: len(cards(session)) == n, 20)


def open_viewer(session, title):
    session.run("const card = [...document.querySelectorAll('#grid .clip-card')]"
                ".find((c) => c.querySelector('.clip-title').textContent === arguments[0]);"
                "card.querySelector('.clip-meta').click();", title)
    return wait_for(lambda: session.run("return !!document.querySelector('.viewer .viewer-video');"),
                    5)


def close_viewer(session):
    session.run("document.querySelector('.viewer [data-v=\"close\"].btn')?.click();")
    wait_for(lambda: session.run("return !document.querySelector('.viewer');"), 5)


def listing_and_thumbnails(session):
    session.run(COUNT_THUMB_VIDEOS)
    make_clips()
    check(card_count(session, 3), f"the clips put in the folder appear without a click "
          f"({[c['title'] for c in cards(session)]})")
    thumbs = os.path.join(CLIPS, "thumbs")

    def jpegs():
        try:
            return sorted(n for n in os.listdir(thumbs) if n.endswith(".jpg"))
        except OSError:
            return []
    made = wait_for(lambda: len(jpegs()) == 3, 60)
    counted = session.run("return window.thumbVideos;")
    check(bool(made), f"thumbs/ holds one JPEG per clip ({jpegs()})")
    check(counted["most"] == 2 and counted["total"] == 3,
          f"the page makes the thumbnails two at a time ({counted})")
    sizes = []
    for name in jpegs():
        ppm = subprocess.run(["djpeg", "-pnm", os.path.join(thumbs, name)], capture_output=True,
                             timeout=30)
        header = re.match(rb"P6\s+(\d+)\s+(\d+)", ppm.stdout) if ppm.returncode == 0 else None
        sizes.append((int(header.group(1)), int(header.group(2))) if header else None)
    check(sizes == [(480, 270)] * 3, f"djpeg decodes each as 480 x 270 ({sizes})")

    thumb_base = session.run("return window.__NURVO_HOST__.thumbBase;")
    session.call("POST", "/refresh", {})
    shown = wait_for(lambda: [c for c in cards(session) if c["loaded"]] if len(
        [c for c in cards(session) if c["loaded"]]) == 3 else None, 20) or cards(session)
    check(len(shown) == 3 and all((c["img"] or "").startswith(thumb_base) and c["loaded"] == 480
                                  for c in shown),
          f"after a reload the cards show them from thumbBase {thumb_base} "
          f"({[(c['img'], c['loaded']) for c in shown]})")


def click(session, selector):
    """A real pointer press on an element's centre (the view fills the window)."""
    box = session.run("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                      "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
    x, y, _, _ = desktop.geometry(program.main_window())
    desktop.tool("xdotool", "mousemove", str(x + round(box[0])), str(y + round(box[1])))
    time.sleep(0.2)
    desktop.tool("xdotool", "click", "1")


def save_dialog(path):
    """Types `path` into the GTK save dialog and confirms it."""
    dialog = wait_for(lambda: desktop.windows_titled("Export the clip in full quality"), 15)
    if not dialog:
        return False
    desktop.tool("xdotool", "windowactivate", "--sync", dialog[-1])
    time.sleep(0.5)  # mapped is not yet drawn and taking keys
    desktop.tool("xdotool", "key", "ctrl+a")
    desktop.tool("xdotool", "type", "--delay", "20", path)
    time.sleep(0.3)
    desktop.tool("xdotool", "key", "Return")
    return True


def viewer(session):
    title = NAMES[0]
    check(open_viewer(session, title), f"a click on a card opens the viewer on {title}")
    # A real press: a sounding video plays only on the user's gesture.
    click(session, '.viewer [data-v="play"]')
    played = session.run_async(PLAYING)
    check("advanced" in played, f"the viewer plays the clip: currentTime advances ({played})")
    seeked = session.run_async(SEEK, 6000)
    check("on" in seeked and seeked["at"] >= 5.9, f"it seeks to 6 s and plays on ({seeked})")
    session.run("document.querySelector('.viewer .viewer-video').pause();")

    edge_in = session.run(TRIM_KEYS, "in", "ArrowRight", 2)
    edge_out = session.run(TRIM_KEYS, "out", "ArrowLeft", 3)
    check((edge_in, edge_out) == (2000, 5000), f"the trim is 2.0-5.0 s ({edge_in}, {edge_out})")

    # Full quality to a file typed in the save dialog.
    out = os.path.join(desktop.work, "exports", "trimmed.mp4")
    os.makedirs(os.path.dirname(out))
    session.run("document.querySelector('.viewer [data-v=\"export-file\"]').click();")
    check(save_dialog(out), "the save dialog opens")
    state = wait_for(lambda: session.run(JOB) in ("done", "failed", "cancelled"), 60)
    check(session.run(JOB) == "done", f"the export ends done ({session.run(JOB)}, {state})")
    check(export_logged(title, "File " + out),
          "the service logs the export with 2000 and 5000 ms and the typed file")
    seconds = probe_seconds(out)
    check(seconds is not None and 2.8 <= seconds <= 3.3, f"ffprobe reads the file: {seconds} s")

    # Save with "keep the original": a new clip in the library, the original untouched.
    session.run("document.querySelector('.viewer [data-v=\"keep\"]').checked = true;"
                "document.querySelector('.viewer [data-v=\"save\"]').click();")
    wait_for(lambda: session.run(JOB) in ("finished", "failed"), 60)
    check(session.run(JOB) == "finished" and export_logged(title, "Library "),
          f"Save keeping the original exports to the library ({session.run(JOB)})")
    check(card_count(session, 4), f"a new library clip appears ({len(cards(session))} cards)")
    original = os.path.join(CLIPS, title + ".mp4")
    check(7.5 <= (probe_seconds(original) or 0), "the original stays whole")

    # Save without it: the clip replaced, the original in the trash.
    session.run("document.querySelector('.viewer [data-v=\"keep\"]').checked = false;"
                "document.querySelector('.viewer [data-v=\"save\"]').click();")
    wait_for(lambda: session.run(JOB) in ("finished", "failed"), 60)
    check(session.run(JOB) == "finished" and export_logged(title, "Replace " + original),
          f"Save without it replaces the clip ({session.run(JOB)})")
    replaced = probe_seconds(original)
    check(replaced is not None and 2.8 <= replaced <= 3.3,
          f"the clip is replaced by the trimmed one ({replaced} s)")
    trashed = [n for n in os.listdir(TRASH) if n.startswith(title)] if os.path.isdir(TRASH) else []
    check(len(trashed) == 1 and 7.5 <= (probe_seconds(os.path.join(TRASH, trashed[0])) or 0),
          f"the original is in the trash ({trashed})")
    close_viewer(session)


def rename_and_delete(session):
    title, renamed = NAMES[1], "Bravo renamed"
    check(open_viewer(session, title), f"the viewer opens on {title}")
    session.run("document.querySelector('.viewer .viewer-title').click();")
    session.run("const input = document.querySelector('.viewer .viewer-title input');"
                "input.value = arguments[0];"
                "input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));",
                renamed)
    check(wait_for(lambda: os.path.exists(os.path.join(CLIPS, renamed + ".mp4"))
                   and not os.path.exists(os.path.join(CLIPS, title + ".mp4")), 10),
          "a rename in the title pill renames the file")
    close_viewer(session)
    check(wait_for(lambda: renamed in [c["title"] for c in cards(session)], 10),
          "its card shows the new title")

    before = len(cards(session))
    session.run("const card = [...document.querySelectorAll('#grid .clip-card')]"
                ".find((c) => c.querySelector('.clip-title').textContent === arguments[0]);"
                "card.querySelector('[data-act=\"select\"]').click();"
                "document.getElementById('sel-del').click();", renamed)
    check(wait_for(lambda: os.path.exists(os.path.join(TRASH, renamed + ".mp4")), 10)
          and not os.path.exists(os.path.join(CLIPS, renamed + ".mp4")),
          "a delete moves the file to the trash")
    check(wait_for(lambda: renamed not in [c["title"] for c in cards(session)]
                   and len(cards(session)) == before - 1, 10), "and its card goes")


def dropped_files(session):
    """Two clips dragged from another program's window onto the page: the import sheet lists
    them, and Import copies them into the library."""
    outside = os.path.join(desktop.work, "elsewhere")
    os.makedirs(outside)
    paths = [os.path.join(outside, name) for name in ("Dropped one.mp4", "Dropped two.mp4")]
    for path in paths:
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-t", "2", "-c:v", "libx264",
               "-preset", "ultrafast", "-pix_fmt", "yuv420p", path)
    before = len(cards(session))
    source = desktop.start("drag source", [DRAG_SOURCE, *paths], quiet=False,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    source_id = source.stdout.readline().strip()
    check(source_id.isdigit(), "the drag source is shown")
    time.sleep(0.5)
    sx, sy, sw, sh = desktop.geometry(source_id)
    x, y, width, height = desktop.geometry(program.main_window())
    start, end = (sx + sw // 2, sy + sh // 2), (x + width // 2, y + height // 2)
    desktop.tool("xdotool", "mousemove", *map(str, start))
    time.sleep(0.2)
    desktop.tool("xdotool", "mousedown", "1")
    for step in range(1, 21):  # GTK starts a drag past a few pixels of motion
        desktop.tool("xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * step // 20),
                     str(start[1] + (end[1] - start[1]) * step // 20))
        time.sleep(0.05)
    time.sleep(0.5)
    desktop.tool("xdotool", "mouseup", "1")
    listed = wait_for(lambda: session.run(
        "return [...document.querySelectorAll('#import-list .import-path')]"
        ".map((e) => e.textContent);") == paths, 10)
    shown = session.run("return document.getElementById('import-list')?.textContent;")
    check(bool(listed), f"the import sheet lists the two dropped clips ({shown})")
    session.run("document.getElementById('import-go').click();")
    check(wait_for(lambda: all(os.path.exists(os.path.join(CLIPS, os.path.basename(p)))
                               for p in paths), 20), "Import copies them into the clips folder")
    check(wait_for(lambda: len(cards(session)) == before + 2, 15),
          f"and they are listed ({len(cards(session))} cards)")
    session.run_async(CLOSE_SHEET)


def saved_from_command_line(session):
    """A clip saved with `nurvo save` while the page is open appears without a click."""
    before = len(cards(session))
    code, out, err = program.run("start")
    check(code == 0, f"nurvo start exits 0 ({' '.join((out + err).split())})")
    check(wait_for(lambda: (program.status() or {}).get("buffered_seconds", 0) >= 3, 30),
          "the buffer fills")
    code, out, err = program.run("save", "2", "--json")
    saved = json.loads(out) if code == 0 and out.strip().startswith("{") else {}
    check(bool(saved.get("file_name")), f"nurvo save saves a clip ({err.strip()})")
    program.run("stop")
    check(wait_for(lambda: len(cards(session)) == before + 1, 15),
          f"the saved clip appears on the page ({len(cards(session))} cards)")


def scenario(port):
    session = program.session(port)
    try:
        check(wait_for(lambda: session.run(
            "return !document.getElementById('empty').hidden;"), 20),
            "the page shows the empty folder")
        listing_and_thumbnails(session)
        viewer(session)
        rename_and_delete(session)
        dropped_files(session)
        saved_from_command_line(session)
    finally:
        session.close()


def main():
    ran_through = False
    try:
        os.makedirs(CLIPS)
        program.write_config(f"version = 3\n\n[storage]\nclips_dir = {json.dumps(CLIPS)}\n\n"
                             "[audio]\nsystem_audio = false\nmicrophone = false\n\n"
                             "[updates]\nauto = false\n\n[ui]\nwelcome_done = true\n")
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
