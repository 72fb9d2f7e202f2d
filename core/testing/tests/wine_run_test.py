#!/usr/bin/env python3
"""cmake/wine-run on a small test program, with and without a slow Unix exit (a preloaded library
that holds it for 2 s, longer than Wine waits before its SIGKILL). A killed program's outcome is
its report's, and a crash after the report still fails. A program that Wine cannot start fails
with Wine's own reason and its status, though Wine's error lines are kept quiet otherwise.

Usage: wine_run_test.py WINE_RUN EXIT_REPORT_PROGRAM NEEDS_LIBRARY_PROGRAM"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
KILLED = "during its Unix exit"

# (what, environment, slow exit, expected status, what the note says, or None for no kill)
CASES = [
    ("a passing program", {}, False, 0, None),
    ("a failing program", {"EXIT_REPORT_FAIL": "1"}, False, 1, None),
    ("a passing program killed in its exit", {}, True, 0, "its report says every test passed"),
    ("a failing program killed in its exit", {"EXIT_REPORT_FAIL": "1"}, True, 1,
     "its report says a test failed"),
    ("a crash after a passing report, killed in its exit", {"EXIT_REPORT_CRASH_AT_EXIT": "1"},
     True, 137, "it crashed"),
]


def start_failures(wine_run, needs_library, folder):
    """Starts that Wine cannot make: the program's library missing, the program missing."""
    failures = []
    alone = folder / "alone"
    alone.mkdir()
    shutil.copy(needs_library, alone)
    # (what, program, a line Wine prints for it)
    cases = [
        ("a program whose library is missing", alone / pathlib.Path(needs_library).name,
         re.compile(r"^wine-run: Wine said: .*err:module:.*needed_library\.dll.* not found")),
        ("a missing program", folder / "missing.exe", re.compile(r"^wine: .*missing\.exe")),
    ]
    for what, program, wine_line in cases:
        # Windows looks for a program's libraries in the current folder too.
        done = subprocess.run([wine_run, str(program)], cwd=alone, capture_output=True,
                              text=True, timeout=120, check=False)
        lines = done.stderr.splitlines()
        if done.returncode == 0:
            failures.append(f"{what}: status 0")
        if not any(wine_line.search(line) for line in lines):
            failures.append(f"{what}: no line like {wine_line.pattern!r} in {done.stderr!r}")
        if f"wine-run: {program} ended with status {done.returncode}" not in lines:
            failures.append(f"{what}: the status is not named in {done.stderr!r}")
    return failures


def main(wine_run, program, needs_library):
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        failures += start_failures(wine_run, needs_library, folder)
        preload = folder / "slow_unix_exit.so"
        subprocess.run(["cc", "-shared", "-fPIC", "-o", str(preload), str(HERE / "slow_unix_exit.c")],
                       check=True)
        kills = folder / "kills.log"
        for what, extra, slow, expected, note in CASES:
            env = dict(os.environ, NURVO_WINE_EXIT_KILLS=str(kills), **extra)
            if slow:
                env.update(LD_PRELOAD=str(preload), SLOW_EXIT_PROGRAM=pathlib.Path(program).name)
            done = subprocess.run([wine_run, program], env=env, capture_output=True, text=True,
                                  timeout=120, check=False)
            notes = [line for line in done.stderr.splitlines() if KILLED in line]
            if done.returncode != expected:
                failures.append(f"{what}: status {done.returncode}, expected {expected}\n"
                                f"{done.stdout[-2000:]}{done.stderr[-2000:]}")
            if note is None and notes:
                failures.append(f"{what}: a kill was noted: {notes}")
            if note is not None and not any(line.endswith(note) for line in notes):
                failures.append(f"{what}: no note ending {note!r} in {done.stderr[-2000:]!r}")
        listed = kills.read_text(encoding="utf-8").splitlines() if kills.exists() else []
        wanted = [note for _, _, _, _, note in CASES if note is not None]
        if [line.rsplit(": ", 1)[-1] for line in listed] != wanted:
            failures.append(f"the kills' list is {listed}, expected one line each for {wanted}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
