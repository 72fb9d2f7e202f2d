"""scripts/run ended early, in a pseudo-terminal, at the moments where an end was once lost: while
its private sound server starts (the server already runs, its start script not yet done), and
once the recorder has started (it has logged its start) but before its loop runs and it answers
on its pipe. At each moment a Ctrl+C typed in the terminal ends the script within 10 s (the
recorder, when started, ends by itself with 0, as on `nurvo quit`), and killing `script`
outright (its terminal hangs up) ends everything within 15 s; in both cases nothing the script
started is left.

usage: run_script_moments_test.py SOURCE_DIR PROGRAM PRODUCT
"""
import signal
import subprocess
import sys
import time
from checks import Checks, wait_for
from run_script_terminal import TerminalRun, command_line, command_name

check = Checks()
failures = check.failures

SOURCE, PROGRAM, PRODUCT = sys.argv[1:4]


def sound_server_starting(run):
    """The server runs while the script that starts it has not finished."""
    pids = run.processes()
    names = [command_name(pid) for pid in pids]
    starting = any("test-pulse start" in command_line(pid) for pid in pids)
    return starting and "pulseaudio" in names


def recorder_starting(run):
    """The recorder's pid once it has logged its start (before it starts its window system and
    its loop)."""
    if " starting" not in run.log_text():
        return None
    for pid in run.processes():
        if command_name(pid) == "nurvo-recorder":
            return pid
    return None


def answers(run):
    return subprocess.run([PROGRAM, "ping"], env=run.env, capture_output=True,
                          timeout=10).returncode == 0


def one_round(moment, end):
    name = f"{moment}, {end}"
    run = TerminalRun(SOURCE, PRODUCT, "/bin/bash", "NURVO_MOMENTS_TEST")
    try:
        run.start()
        if moment == "the sound server starts":
            reached = wait_for(lambda: sound_server_starting(run), 30, 0.005)
        else:
            reached = wait_for(lambda: recorder_starting(run), 30, 0.005)
        if not check(bool(reached), f"{name}: the moment comes"):
            return
        recorder = reached if moment != "the sound server starts" else None
        if recorder is not None:
            check(not answers(run), f"{name}: the recorder does not answer yet")
        ended_at = time.monotonic()
        if end == "Ctrl+C":
            run.type("\x03")
        else:
            run.terminal.send_signal(signal.SIGKILL)
        if end == "Ctrl+C":
            try:
                code = run.terminal.wait(10)
            except subprocess.TimeoutExpired:
                code = None
            check(code is not None, f"{name}: the script ends within 10 s")
            print(f"{name}: the script ended {time.monotonic() - ended_at:.1f} s after the key, "
                  f"exit status {code}", flush=True)
            if recorder is not None:
                check(code == 0, f"{name}: the recorder ended by itself, as on a quit ({code})")
                check(any("scripts/run: interrupted; the recorder is ending" in line
                          for line in run.output), f"{name}: the script says the recorder ends")
            else:
                check(code == 130, f"{name}: the script says it was interrupted ({code})")
                check(not any("Nurvo is running" in line for line in run.output),
                      f"{name}: no recorder was started")
        left = wait_for(lambda: not run.processes(), 15, 0.1) or run.left()
        check(left is True, f"{name}: nothing the script started is left ({left})")
        print(f"{name}: everything gone {time.monotonic() - ended_at:.1f} s after the end",
              flush=True)
    finally:
        if failures:
            print("terminal:\n" + "".join(run.output))
            print("recorder log:\n" + run.log_text()[-3000:])
        run.close()


for moment in ("the sound server starts", "the recorder starts"):
    for end in ("Ctrl+C", "script killed"):
        one_round(moment, end)
print("scripts/run moments: " + ("passed" if not failures else f"{len(failures)} failed"))
sys.exit(1 if failures else 0)
