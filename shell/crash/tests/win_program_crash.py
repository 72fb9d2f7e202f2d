"""Nurvo.exe's crash test under Wine: with NURVO_CRASH_TEST=panic the recorder ends about 5 s
after its start with a panic report whose frame offsets, added to the image base, fall in the
program's own functions, one of them crash::test_panic (looked up with the MinGW nm); the report
names the thread "unnamed" and the running-session marker is gone.

usage: win_program_crash.py NURVO_EXE PRODUCT
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from checks import Checks  # noqa: E402

check = Checks()
failures = check.failures

EXE, PRODUCT = sys.argv[1:3]
WINE = "/usr/lib/wine/wine64"


def unix_path(windows_path):
    done = subprocess.run(["winepath", "-u", windows_path], capture_output=True, text=True,
                          timeout=60)
    return done.stdout.strip()


def local_app_data():
    done = subprocess.run([WINE, "cmd", "/c", "echo", "%LOCALAPPDATA%"], capture_output=True,
                          text=True, timeout=60)
    return unix_path(done.stdout.strip())


def functions_of(exe):
    """(address, name) of the program's code symbols, by address."""
    listing = subprocess.run(["x86_64-w64-mingw32-nm", "-C", "--defined-only", exe],
                             capture_output=True, text=True, timeout=120).stdout
    symbols = []
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("T", "t"):
            symbols.append((int(parts[0], 16), parts[2]))
    return sorted(symbols)


def image_base(exe):
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True,
                             text=True, timeout=60).stdout
    found = re.search(r"^ImageBase\s+([0-9a-fA-F]+)", headers, re.MULTILINE)
    return int(found.group(1), 16) if found else None


def function_at(symbols, address):
    name = None
    for start, symbol in symbols:
        if start > address:
            break
        name = symbol
    return name


env = dict(os.environ, NURVO_CRASH_TEST="panic", NURVO_IPC_NAME=f"nurvo-crash-test-{os.getpid()}")
data_dir = os.path.join(local_app_data(), PRODUCT)
reports_dir = os.path.join(data_dir, "crash-reports")
before = set(os.listdir(reports_dir)) if os.path.isdir(reports_dir) else set()

began = time.monotonic()
program = subprocess.Popen([WINE, EXE, "--tray"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
try:
    _, stderr = program.communicate(timeout=90)
except subprocess.TimeoutExpired:
    program.kill()
    _, stderr = program.communicate()
elapsed = time.monotonic() - began
check(program.returncode != 0, f"the crash test ends the program abnormally ({program.returncode})")
check(4.5 <= elapsed <= 60, f"about 5 s after its start ({elapsed:.1f} s)")

new = sorted(set(os.listdir(reports_dir)) - before) if os.path.isdir(reports_dir) else []
check(len(new) == 1 and new[0].endswith("-panic.txt"), f"one new panic report ({new})")
report = ""
if new:
    with open(os.path.join(reports_dir, new[0]), encoding="utf-8") as f:
        report = f.read()
for line in ("Nurvo crash report\n", "kind: panic\n", "\nthread: unnamed\n",
             "\nmessage: crash test (NURVO_CRASH_TEST=panic)\n", "\n\nbacktrace:\n"):
    check(line in report, f"the report has {line!r}")
check(re.search(r"\nlocation: \S*test_panic\.cpp:\d+:\d+\n", report) is not None,
      "the location is in the crash test's source")
check("crash report written: " in stderr or stderr == "",
      f"standard error names the report when the program has one ({stderr!r})")

offsets = [int(found, 16) for found in re.findall(r"\[exe\+0x([0-9a-f]+)\]", report)]
check(len(offsets) >= 2, f"frames carry offsets ({len(offsets)})")
base = image_base(EXE)
check(base is not None, "the image base is read")
if offsets and base is not None:
    symbols = functions_of(EXE)
    names = [function_at(symbols, base + offset) for offset in offsets]
    check(any(name and name.startswith("nurvo::crash::test_panic()") for name in names),
          f"an offset plus the image base lies in crash::test_panic ({names})")
    check(all(names), "every annotated offset lies in a function of the program")
check(not os.path.exists(os.path.join(data_dir, "session.running")),
      "the running-session marker is gone")

for name in new:
    os.remove(os.path.join(reports_dir, name))
sys.exit(1 if failures else 0)
