"""Crash reports of the real program on a private X server, with private folders.

1. With NURVO_CRASH_TEST=panic the recorder aborts about 5 s after its start; standard error
   names the report; the report has its layout lines, "thread: unnamed", a location in the crash
   test's source and frame offsets that addr2line resolves to functions of the program, one of
   them crash::test_panic; the home folder in its log lines reads "~"; the running-session
   marker is gone, so the next start writes no abnormal-exit report.
2. After kill -9 of a running recorder, the next start writes one abnormal-exit report whose log
   lines are the killed run's last lines, and logs the warning naming it.

usage: program_crash.py PROGRAM PRODUCT
"""
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from checks import Checks, wait_for  # noqa: E402

check = Checks()
failures = check.failures

PROGRAM, PRODUCT = sys.argv[1:3]
started = []  # (name, Popen) of what this test started, stopped by pid at the end


def start(name, args, extra_env=None, **kw):
    process = subprocess.Popen(args, env={**env, **(extra_env or {})}, **kw)
    started.append((name, process))
    return process


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def answers_ping():
    return subprocess.run([PROGRAM, "ping"], env=env, capture_output=True,
                          timeout=10).returncode == 0


def reports(kind):
    return sorted(glob.glob(os.path.join(data_dir, "crash-reports", f"crash-*-{kind}*.txt")))


def quit_recorder(recorder):
    subprocess.run([PROGRAM, "quit"], env=env, capture_output=True, timeout=20)
    try:
        return recorder.wait(20)
    except subprocess.TimeoutExpired:
        return None


work = tempfile.mkdtemp(prefix="nurvo-crash-")
home = os.path.join(work, "home")
runtime = os.path.join(work, "runtime")
os.makedirs(runtime, mode=0o700)
os.chmod(runtime, 0o700)
env = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "NURVO_IPC_NAME",
                    "DBUS_SESSION_BUS_ADDRESS", "NURVO_CRASH_TEST", "USERPROFILE")}
# The data folder lies under the home folder, so its path in the log shows the redaction.
env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
           XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"),
           XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1")
data_dir = os.path.join(home, ".local", "share", PRODUCT)
log_file = os.path.join(data_dir, "logs", "nurvo.log")
marker = os.path.join(data_dir, "session.running")
code = 1
try:
    read_fd, write_fd = os.pipe()
    start("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "1280x720x24"], pass_fds=(write_fd,),
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as numbers:
        env["DISPLAY"] = ":" + numbers.readline().strip()

    # 1. The crash test.
    began = time.monotonic()
    crashing = start("nurvo crash test", [PROGRAM, "--tray"], {"NURVO_CRASH_TEST": "panic"},
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        _, stderr = crashing.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        crashing.kill()
        _, stderr = crashing.communicate()
    elapsed = time.monotonic() - began
    check(crashing.returncode == -signal.SIGABRT,
          f"the crash test ends the process by abort (status {crashing.returncode})")
    check(4.5 <= elapsed <= 20, f"about 5 s after the start ({elapsed:.1f} s)")
    written = re.search(r"crash report written: (.+\.txt)\n", stderr)
    check(written is not None, f"standard error names the report: {stderr!r}")
    report = read(written.group(1)) if written else ""
    check(written is not None and os.path.dirname(written.group(1)) ==
          os.path.join(data_dir, "crash-reports"), "the report is in crash-reports")
    for line in ("Nurvo crash report\n", "kind: panic\n", f"app: {PRODUCT} 1.1.0\n", "\nos: ",
                 "\ntime: ", "\nthread: unnamed\n",
                 "\nmessage: crash test (NURVO_CRASH_TEST=panic)\n", "\n\nbacktrace:\n",
                 "\n\nlast log lines ("):
        check(line in report, f"the report has {line!r}")
    check(re.search(r"\nlocation: \S*test_panic\.cpp:\d+:\d+\n", report) is not None,
          "the location is in the crash test's source")
    offsets = re.findall(r"\[exe\+(0x[0-9a-f]+)\]", report)
    check(len(offsets) >= 2, f"frames carry offsets ({len(offsets)})")
    if offsets:
        names = subprocess.run(["addr2line", "-f", "-C", "-e", PROGRAM] + offsets,
                               capture_output=True, text=True, timeout=60).stdout.splitlines()
        functions = names[0::2]
        check(any("crash::test_panic" in name for name in functions),
              f"an offset resolves to crash::test_panic ({functions})")
        check(all(name != "??" for name in functions),
              "every annotated offset names a function of the program")
    log_part = report.split("\n\nlast log lines (", 1)[-1]
    check("(data: ~/.local/share/" in log_part, "the home folder in log lines reads ~")
    check(home not in report, "the home folder's path appears nowhere in the report")
    check(not os.path.exists(marker), "the running-session marker is gone")

    recorder = start("nurvo", [PROGRAM, "--tray"], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    check(wait_for(answers_ping, 30), "the next start answers ping")
    check(reports("abnormal-exit") == [], "and writes no abnormal-exit report")
    check(quit_recorder(recorder) == 0, "quit ends it with 0")
    check(not os.path.exists(marker), "a clean exit removes the marker")

    # 2. kill -9.
    recorder = start("nurvo", [PROGRAM, "--tray"], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    check(wait_for(answers_ping, 30), "a recorder runs")
    check(os.path.exists(marker), "with its running-session marker")
    recorder.kill()
    recorder.wait()
    killed_lines = read(log_file).splitlines()[-3:]
    recorder = start("nurvo", [PROGRAM, "--tray"], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    check(wait_for(answers_ping, 30), "the next start answers ping")
    abnormal = reports("abnormal-exit")
    check(len(abnormal) == 1, f"one abnormal-exit report ({abnormal})")
    if abnormal:
        text = read(abnormal[0])
        expected = [line.replace(home, "~") for line in killed_lines]
        check(text.rstrip("\n").split("\n")[-3:] == expected,
              f"its last log lines are the killed run's last lines ({expected})")
        name = os.path.basename(abnormal[0])
        check(wait_for(lambda: "the previous session did not shut down cleanly: crash report "
                       + name in read(log_file), 10), "the start logs the warning with its name")
    check(quit_recorder(recorder) == 0, "quit ends it with 0")
    code = 0 if not failures else 1
finally:
    for name, process in reversed(started):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    if code != 0:
        print("recorder log:\n" + read(log_file))
    subprocess.run(["rm", "-rf", work])
sys.exit(code)
