"""scripts/run from nothing: private folders, no display and no sound server in the environment.
It starts its own Xvfb, openbox, tray host and PulseAudio, then the recorder in its tray, and
prints how to use it with the shortcuts in force. Over a run of more than 20 s: the tray's icon is
embedded in the tray host; `--help` prints the usage and exits 0 although a recorder runs; the
window opens; a game is detected and a clip of it saved; the save shortcut changed in the
settings is what scripts/run prints next and what saves on that display; `nurvo quit` ends it
with 0 and nothing it started is left running. The terminal holds no line of libx264, libav,
GLib or GTK.

usage: run_script_test.py SOURCE_DIR PROGRAM TEST_WINDOW PRODUCT
"""
import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from checks import Checks, wait_for
import program_pipe
from run_script_terminal import private_env, processes_with

check = Checks()
failures = check.failures

SOURCE, PROGRAM, TEST_WINDOW, PRODUCT = sys.argv[1:5]
# A line of a library's own chatter: libav's "[libx264 @ 0x…]" prefix, x264's own "x264 [info]",
# GLib's "** (nurvo:123): WARNING **" and "Gtk-WARNING", GStreamer's.
LIBRARY_LINE = re.compile(r"\[[\w.-]+ @ 0x[0-9a-f]+\]|x264|libav|GLib|Gtk-|Gdk-|GStreamer|"
                          r"\*\* .*(WARNING|CRITICAL|MESSAGE|INFO|DEBUG)", re.I)
# The script's and the recorder's own lines.
OWN_LINE = re.compile(r"^(scripts/run: |Nurvo is running|Nurvo already answers|  [a-z].*: )")

work = tempfile.mkdtemp(prefix="nurvo-run-")
token = "NURVO_RUN_TEST=" + secrets.token_hex(8)
# A light capture (720p30) with a short buffer, and no update check.
env, data_dir = private_env(
    work, token, PRODUCT,
    config="version = 3\n\n[buffer]\nseconds = 15\n\n[video]\nresolution = \"720p\"\n"
    "fps = 30\nbitrate_kbps = 4000\nmax_bitrate_kbps = 6000\n\n[updates]\nauto = false\n")
runtime = env["XDG_RUNTIME_DIR"]


def nurvo(*args, on_display=False):
    done = subprocess.run([PROGRAM, *args], env=display_env if on_display else env,
                          capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout, done.stderr


def status():
    code, out, _ = nurvo("status", "--json")
    return json.loads(out) if code == 0 else {}


def tool(*args):
    return subprocess.run(list(args), env=display_env, capture_output=True, text=True,
                          timeout=30).stdout


def log_text():
    try:
        with open(os.path.join(data_dir, "logs", "nurvo.log"), encoding="utf-8") as log:
            return log.read()
    except OSError:
        return ""


def hint(text, label):
    """The text of the hint line `label`, or ""."""
    found = re.search(rf"^  {re.escape(label)}: +(.*)$", text, re.M)
    return found.group(1) if found else ""


def icon_embedded():
    """The tray icon's window (class "nurvo", titled with the product) mapped with a size:
    GTK maps it only once a tray host has embedded it."""
    for window in tool("xdotool", "search", "--onlyvisible", "--classname", "nurvo").split():
        if tool("xdotool", "getwindowname", window).strip() != PRODUCT:
            continue
        fields = dict(line.split("=", 1)
                      for line in tool("xdotool", "getwindowgeometry", "--shell", window).split())
        if int(fields.get("WIDTH", 0)) > 1:
            return window
    return None


def clips_saved():
    code, out, _ = nurvo("list")
    return len(json.loads(out).get("clips", [])) if code == 0 else -1


script = subprocess.Popen([os.path.join(SOURCE, "scripts/run"), "--no-build"], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          start_new_session=True)
output = []
announced = threading.Event()
display_env = dict(env)
game = None


def read():
    for line in script.stdout:
        output.append(line)
        if line.startswith("  clips folder:"):
            announced.set()


reader = threading.Thread(target=read, daemon=True)
reader.start()
try:
    check(announced.wait(30), "the how-to lines appear within 30 s")
    began = time.monotonic()
    text = "".join(output)
    print(text, flush=True)
    display = re.search(r"^scripts/run: started a virtual display (:\d+) \(Xvfb 1280x720 with "
                        r"openbox, a tray host\)$", text, re.M)
    check(bool(display), "it started a virtual display with a tray host")
    display_env["DISPLAY"] = display.group(1) if display else ":invalid"
    d = display_env["DISPLAY"]
    check(f"virtual display {d}" in text, "the lines name the virtual display")
    check(hint(text, "open the window").startswith(PROGRAM + " "),
          "they say the program without a command opens the window")
    check(hint(text, "save the last 30 seconds") == f"{PROGRAM} save 30", "they say how to save")
    check(hint(text, "the save shortcut") == f"Alt+F10   on that display: DISPLAY={d} xdotool key "
                                             f"alt+F10", "they give the save shortcut in force")
    check(hint(text, "the record shortcut").startswith("Alt+F9   "),
          "they give the record shortcut in force")
    check(hint(text, "look at the screen") == f"DISPLAY={d} import -window root screen.png",
          "they say how to take a picture of the screen")
    check(bool(hint(text, "watch it live")), "they say how to watch it live (x11vnc)")
    for label in ("record the screen now", "what it does", "quit", "clips folder"):
        check(bool(hint(text, label)), f"they say {label!r}")

    check(bool(wait_for(icon_embedded, 20, 0.25)), "the tray's icon is embedded in the tray host")

    # Help, while a recorder runs: the usage, not a hand-off to it.
    for flag in ("--help", "-h"):
        code, out, err = nurvo(flag, on_display=True)
        check(code == 0 and out.startswith("usage: ") and "commands: status" in out and err == "",
              f"nurvo {flag} prints the usage and exits 0 ({code} {err.strip()})")

    # The window, as the lines say.
    code, _, err = nurvo(on_display=True)
    check(code == 0, f"the program without a command hands off and exits 0 {err}")
    check(bool(wait_for(lambda: "webview: native feel applied" in log_text(), 20)),
          "the window opens")

    # A game: a copy of the test window named like Counter-Strike 2.
    game_exe = os.path.join(work, "cs2.exe")
    shutil.copy(TEST_WINDOW, game_exe)
    game = subprocess.Popen([game_exe, "--title", "Counter-Strike 2", "--size", "1280x720",
                             "--pattern"], env=display_env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    game.stdout.readline()
    check(bool(wait_for(lambda: (status().get("detected") or {}).get("name") == "Counter-Strike 2"
                        and status().get("state") == "buffering", 15)),
          f"the game is detected and buffered ({status().get('detected')})")
    check(bool(wait_for(lambda: status().get("buffered_seconds", 0) >= 6, 30)), "6 s are buffered")
    code, out, err = nurvo("save", "5", "--json")
    check(code == 0, f"save 5 exits 0 {err}")
    path = json.loads(out).get("path", "") if code == 0 else ""
    probe = subprocess.run(["ffprobe", "-v", "error", path], capture_output=True, text=True)
    check(probe.returncode == 0 and probe.stderr == "", f"ffprobe accepts the clip {probe.stderr}")

    # The save shortcut changed in the settings: scripts/run says the new one, which saves.
    answer = program_pipe.change_settings(runtime, {("hotkeys", "save_clip"): "Ctrl+Shift+F7"})
    check(answer.get("kind") == "settings", f"the settings take Ctrl+Shift+F7 ({answer})")
    again = subprocess.run([os.path.join(SOURCE, "scripts/run"), "--no-build"], env=env,
                           capture_output=True, text=True, timeout=60)
    print(again.stdout, again.stderr, flush=True)
    check(again.returncode == 0 and "already answers" in again.stdout,
          "scripts/run again finds it running and exits 0")
    check(hint(again.stdout, "the save shortcut") == "Ctrl+Shift+F7",
          f"it prints the changed save shortcut ({hint(again.stdout, 'the save shortcut')!r})")
    before = clips_saved()
    tool("xdotool", "key", "ctrl+shift+F7")
    check(bool(wait_for(lambda: clips_saved() == before + 1, 15)),
          "that shortcut pressed on the display saves a clip")

    # A run of more than 20 s with capture, encoding, saving and the window.
    time.sleep(max(0.0, 21 - (time.monotonic() - began)))
    check(nurvo("quit")[0] == 0, "nurvo quit exits 0")
    try:
        script_code = script.wait(15)
    except subprocess.TimeoutExpired:
        script_code = None
    check(script_code == 0, f"scripts/run ends with the recorder's 0 ({script_code})")
    reader.join(5)
    chatter = [line for line in output if LIBRARY_LINE.search(line)]
    check(not chatter, f"the terminal holds no library's lines ({len(output)} lines: {chatter[:5]})")
    others = [line for line in output if line.strip() and not OWN_LINE.match(line)]
    print(f"lines that are neither the script's nor the recorder's own: {others}", flush=True)
    check("[libx264 @" not in log_text(), "at info level the log holds none of libx264's lines")
    game.kill()
    game.wait()
    left = wait_for(lambda: not processes_with(token), 5) or processes_with(token)
    check(left is True, f"nothing it started is left running ({left})")
finally:
    if game is not None and game.poll() is None:
        game.kill()
        game.wait()
    if script.poll() is None:
        os.killpg(script.pid, 9)
        script.wait()
    for pid in processes_with(token):
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    print("terminal:\n" + "".join(output))
    if failures:
        print("recorder log:\n" + log_text())
    shutil.rmtree(work, ignore_errors=True)
print("scripts/run: " + ("passed" if not failures else f"{len(failures)} failed"))
sys.exit(1 if failures else 0)
