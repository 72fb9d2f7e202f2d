#!/usr/bin/env python3
"""scripts/tools/run-hints, followed as a new user follows it: each hint that is a command of the
program, run in the order printed, against a stand-in program that answers as the recorder does
(a save while nothing is buffered fails with the idle text; `start` buffers the screen). Every
such command must succeed, for each kind of display.

usage: run_hints_test.py SOURCE_DIR
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../..")
HINTS = os.path.join(SOURCE, "scripts", "tools", "run-hints")
IDLE_TEXT = ("no game is running, so the replay buffer is idle (Settings \u2192 Buffer \u2192 "
             "\"Always record the screen\" records without a game)")

# The stand-in: its state in a file beside it; it logs every command it is given.
FAKE = r'''#!/usr/bin/env python3
import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
state_file = os.path.join(here, "state")
state = open(state_file).read().strip() if os.path.exists(state_file) else "idle"
args = sys.argv[1:]
with open(os.path.join(here, "calls"), "a") as log:
    log.write(" ".join(args) + "\n")
command = args[0] if args else ""
if command == "status":
    print(json.dumps({"state": state, "clips_dir": "/home/me/Videos/Nurvo",
                      "hotkeys": [["save_clip", "Alt+F10", True], ["toggle_recording", "Alt+F9", True]]}))
elif command == "start":
    open(state_file, "w").write("buffering")
    print(json.dumps({"ok": True}))
elif command == "save":
    if state != "buffering":
        print(json.dumps({"error": IDLE}))
        sys.exit(1)
    print(json.dumps({"path": "/home/me/Videos/Nurvo/Desktop.mp4"}))
elif command in ("quit", "auto", "stop", "") or command.startswith("-"):
    print(json.dumps({"ok": True}))
else:
    sys.exit(2)
'''

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def hint_lines(text):
    """(label, text) of each hint line, in order."""
    return re.findall(r"^  ([^:]+): +(.*)$", text, re.M)


for kind in ("virtual", "real", "running"):
    with tempfile.TemporaryDirectory(prefix="run-hints-") as work:
        program = os.path.join(work, "nurvo")
        with open(program, "w", encoding="utf-8") as out:
            out.write(FAKE.replace("IDLE", json.dumps(IDLE_TEXT)))
        os.chmod(program, 0o755)
        env = dict(os.environ, DISPLAY=":77")
        done = subprocess.run([sys.executable, HINTS, program, kind], capture_output=True,
                              text=True, env=env, timeout=30)
        check(done.returncode == 0 and done.stderr == "",
              f"{kind}: run-hints exits 0 without errors ({done.returncode} {done.stderr.strip()})")
        lines = hint_lines(done.stdout)
        labels = [label for label, _ in lines]
        check("record the screen now" in labels and "save the last 30 seconds" in labels
              and labels.index("record the screen now") < labels.index("save the last 30 seconds"),
              f"{kind}: starting the buffer comes before saving ({labels})")
        # Follow every hint that runs the program with a command, in the printed order; opening
        # the window (no command) and quitting are left out.
        followed = []
        for label, text in lines:
            words = shlex.split(text.split("   ")[0])
            if len(words) < 2 or words[0] != program or words[1] in ("quit",):
                continue
            ran = subprocess.run(words, capture_output=True, text=True, timeout=10)
            followed.append(label)
            check(ran.returncode == 0,
                  f"{kind}: the hint {label!r} ({' '.join(words[1:])}) works when its turn comes "
                  f"({ran.returncode} {ran.stdout.strip()})")
        check({"record the screen now", "save the last 30 seconds"} <= set(followed),
              f"{kind}: both the start and the save hints were followed ({followed})")

print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
