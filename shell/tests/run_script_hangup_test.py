"""scripts/run in a terminal that goes away while a full-session recording runs. The terminal is
`script`, a pseudo-terminal whose session is led by scripts/run itself (`bash -c` runs it in its
place) or by a `sh -c` above it; private folders and no display or sound server in the
environment. Once the recorder answers, `nurvo record` starts a session, and after a few seconds
of it the `script` process is ended: with SIGTERM (it passes SIGTERM on to the session's leader
and kills it 2 s later) or SIGKILL (its terminal hangs up: the kernel sends the leader SIGHUP).
Each time the recorder ends within 10 s, the session is saved under its final name and plays
(ffprobe, a whole decode with ffmpeg -xerror), and nothing scripts/run started (Xvfb, openbox,
the tray host, the sound server, the bus) is left running.

usage: run_script_hangup_test.py SOURCE_DIR PROGRAM PRODUCT
"""
import json
import os
import signal
import subprocess
import sys
import time
from checks import Checks, wait_for
from run_script_terminal import TerminalRun, command_name

check = Checks()
failures = check.failures

SOURCE, PROGRAM, PRODUCT = sys.argv[1:4]


def one_round(shell, end_signal):
    run = TerminalRun(SOURCE, PRODUCT, shell, "NURVO_HANGUP_TEST")
    env, output, announced = run.env, run.output, run.announced

    def nurvo(*args):
        done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                              timeout=30)
        return done.returncode, done.stdout, done.stderr

    def status():
        code, out, _ = nurvo("status", "--json")
        return json.loads(out) if code == 0 else {}

    name = f"{os.path.basename(shell)} -c, {signal.Signals(end_signal).name}"
    run.start()
    terminal = run.terminal
    try:
        check(announced.wait(40), f"{name}: the how-to lines appear within 40 s")
        code, out, err = nurvo("record", "--json")
        check(code == 0 and json.loads(out or "{}").get("kind") == "recording_started",
              f"{name}: nurvo record starts a session ({code} {out.strip()} {err.strip()})")
        check(bool(wait_for(lambda: (status().get("recording_seconds") or 0) >= 4, 30)),
              f"{name}: 4 s are recorded ({status().get('recording_seconds')})")
        clips = status().get("clips_dir", "")
        recorders = [pid for pid in run.processes() if command_name(pid) == "nurvo-recorder"]
        check(len(recorders) == 1, f"{name}: one recorder runs ({recorders})")

        ended_at = time.monotonic()
        terminal.send_signal(end_signal)
        gone = wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in recorders), 10,
                        0.05)
        check(bool(gone), f"{name}: the recorder ends within 10 s of the terminal's end")
        print(f"{name}: the recorder ended {time.monotonic() - ended_at:.1f} s after the "
              "terminal's end", flush=True)
        left = wait_for(lambda: not run.processes(), 10, 0.1) or run.left()
        check(left is True, f"{name}: nothing scripts/run started is left running ({left})")
        print(f"{name}: everything gone {time.monotonic() - ended_at:.1f} s after the "
              "terminal's end", flush=True)

        names = sorted(os.listdir(clips)) if clips and os.path.isdir(clips) else []
        sessions = [n for n in names if n.startswith("Nurvo Session ") and n.endswith(".mp4")]
        check(len(sessions) == 1 and not [n for n in names if n.endswith(".part")],
              f"{name}: one session file under its final name, no part file ({names})")
        for session in sessions:
            path = os.path.join(clips, session)
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                    "-of", "csv=p=0", path], capture_output=True, text=True)
            decode = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "null",
                                     "-"], capture_output=True, text=True)
            duration = float(probe.stdout.strip() or 0)
            check(probe.returncode == 0 and probe.stderr == "" and duration >= 4,
                  f"{name}: ffprobe reads the session ({duration:.1f} s) {probe.stderr}")
            check(decode.returncode == 0 and decode.stderr == "",
                  f"{name}: ffmpeg -xerror decodes it whole {decode.stderr[:300]}")
            print(f"{name}: {session}: {os.path.getsize(path)} bytes, {duration:.1f} s",
                  flush=True)
        check("full-session recording saved: " in run.log_text(),
              f"{name}: the log says the session is saved")
    finally:
        if failures:
            print("terminal:\n" + "".join(output))
            print("recorder log:\n" + run.log_text()[-4000:])
        run.close()


for leader in ("/bin/bash", "/bin/sh"):
    for end in (signal.SIGTERM, signal.SIGKILL):
        one_round(leader, end)
print("scripts/run hang-up: " + ("passed" if not failures else f"{len(failures)} failed"))
sys.exit(1 if failures else 0)
