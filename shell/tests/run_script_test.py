"""scripts/run from nothing: private folders, no display and no sound server in the environment.
It starts its own Xvfb, openbox and PulseAudio, then the recorder; a screen recording's clip is
saved, `nurvo quit` ends it with 0 and nothing it started is left running.

usage: run_script_test.py SOURCE_DIR PROGRAM
"""
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from checks import Checks, wait_for

check = Checks()
failures = check.failures

SOURCE, PROGRAM = sys.argv[1:3]


def processes_with(token):
    """Pids of processes whose environment carries `token`: what the script started."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if token.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


work = tempfile.mkdtemp(prefix="nurvo-run-")
token = "NURVO_RUN_TEST=" + secrets.token_hex(8)
runtime = os.path.join(work, "run")
os.makedirs(runtime, mode=0o700)
os.chmod(runtime, 0o700)
env = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "NURVO_IPC_NAME",
                    "DBUS_SESSION_BUS_ADDRESS")}
env.update(HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"),
           XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"),
           XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1", TMPDIR=work)
env[token.split("=")[0]] = token.split("=")[1]
os.makedirs(env["HOME"])


def nurvo(*args):
    done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout, done.stderr


script = subprocess.Popen([os.path.join(SOURCE, "scripts/run"), "--no-build"], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          start_new_session=True)
output = []
announced = threading.Event()


def read():
    for line in script.stdout:
        output.append(line)
        if line.startswith("  clips folder:"):
            announced.set()


reader = threading.Thread(target=read, daemon=True)
reader.start()
try:
    check(announced.wait(30), "the how-to lines appear within 30 s")
    text = "".join(output)
    print(text, flush=True)
    for needle in ("save 30", "alt+F10", " start ", " status", " quit", "clips folder:"):
        check(needle in text, f"the lines mention {needle.strip()!r}")
    check(nurvo("start")[0] == 0, "nurvo start exits 0")

    def buffered():
        code, out, _ = nurvo("status", "--json")
        return code == 0 and json.loads(out).get("buffered_seconds", 0) >= 6

    check(wait_for(buffered, 30), "6 s are buffered")
    code, out, err = nurvo("save", "5", "--json")
    check(code == 0, f"save 5 exits 0 {err}")
    path = json.loads(out).get("path", "") if code == 0 else ""
    probe = subprocess.run(["ffprobe", "-v", "error", path], capture_output=True, text=True)
    check(probe.returncode == 0 and probe.stderr == "", f"ffprobe accepts the clip {probe.stderr}")
    check(nurvo("quit")[0] == 0, "nurvo quit exits 0")
    try:
        script_code = script.wait(15)
    except subprocess.TimeoutExpired:
        script_code = None
    check(script_code == 0, f"scripts/run ends with the recorder's 0 ({script_code})")
    left = wait_for(lambda: not processes_with(token), 5) or processes_with(token)
    check(left is True, f"nothing it started is left running ({left})")
finally:
    if script.poll() is None:
        os.killpg(script.pid, 9)
        script.wait()
    for pid in processes_with(token):
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    if failures:
        print("".join(output))
    shutil.rmtree(work, ignore_errors=True)
print("scripts/run: " + ("passed" if not failures else f"{len(failures)} failed"))
sys.exit(1 if failures else 0)
