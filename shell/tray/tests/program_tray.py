"""The recorder's tray in an XEmbed tray (trayer) on a private X server, with private folders:
`nurvo --tray` embeds its icon titled with the product name, a left click opens the window (built
hidden, shown 3 s later; then moved aside, off the tray), the right click maps the menu, and its last item, Quit, ends
the recorder with 0 after "shutting down".

usage: program_tray.py PROGRAM PRODUCT
"""
import os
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


def start(name, args, **kw):
    process = subprocess.Popen(args, env=env, **kw)
    started.append((name, process))
    return process


def tool(*args):
    done = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=30)
    return done.stdout


def visible_windows(*selector):
    return set(tool("xdotool", "search", "--onlyvisible", *selector).split())


def icon_geometry():
    """The icon's window (class "nurvo", titled with the product) and its geometry."""
    for window in visible_windows("--classname", "nurvo"):
        if tool("xdotool", "getwindowname", window).strip() != PRODUCT:
            continue
        fields = dict(line.split("=", 1)
                      for line in tool("xdotool", "getwindowgeometry", "--shell", window).split())
        return tuple(int(fields[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))
    return None


def log_text():
    try:
        with open(os.path.join(data_dir, "logs", "nurvo.log"), encoding="utf-8") as log:
            return log.read()
    except OSError:
        return ""


work = tempfile.mkdtemp(prefix="nurvo-tray-")
runtime = os.path.join(work, "runtime")
os.makedirs(runtime, mode=0o700)
os.chmod(runtime, 0o700)
env = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "NURVO_IPC_NAME",
                    "DBUS_SESSION_BUS_ADDRESS")}
env.update(HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"),
           XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"),
           XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1")
data_dir = os.path.join(work, "data", PRODUCT)
code = 1
try:
    read_fd, write_fd = os.pipe()
    start("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "1280x720x24"], pass_fds=(write_fd,),
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as numbers:
        env["DISPLAY"] = ":" + numbers.readline().strip()
    start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--SetDockType", "true", "--transparent", "false"],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    recorder = start("nurvo", [PROGRAM, "--tray"], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    check(wait_for(lambda: subprocess.run([PROGRAM, "ping"], env=env, capture_output=True,
                                          timeout=10).returncode == 0, 30),
          "nurvo --tray answers ping")

    # The icon embeds; its geometry settles over a second or two.
    seen = []

    def settled():
        seen.append(icon_geometry())
        return len(seen) >= 4 and seen[-1] is not None and seen[-1][2] > 1 and \
            len(set(seen[-4:])) == 1

    check(wait_for(settled, 20, 0.25), f"the icon is embedded in the tray ({seen[-1:]})")
    x, y, width, height = seen[-1] or (0, 0, 0, 0)
    centre = (str(x + width // 2), str(y + height // 2))

    tool("xdotool", "mousemove", *centre, "click", "1")
    check(wait_for(lambda: "webview: native feel applied" in log_text(), 10),
          "a left click opens the window")

    def shown_windows():
        """The program's main window once mapped (GTK's leader window shares its title)."""
        found = []
        for window in visible_windows("--name", f"^{PRODUCT}$"):
            fields = dict(line.split("=", 1) for line in
                          tool("xdotool", "getwindowgeometry", "--shell", window).split())
            if int(fields.get("WIDTH", 0)) > 500:
                found.append(window)
        return found

    shown = wait_for(shown_windows, 10)
    check(bool(shown), "the window is shown")
    # Without a window manager the window stays on top of the tray: move it aside.
    for window in shown or []:
        tool("xdotool", "windowmove", window, "1400", "800")
    time.sleep(0.3)

    before = visible_windows("--pid", str(recorder.pid))
    tool("xdotool", "mousemove", *centre, "click", "3")
    check(wait_for(lambda: visible_windows("--pid", str(recorder.pid)) - before, 10),
          "the right click maps the menu")
    # From no selection, Up selects the menu's last item: Quit.
    tool("xdotool", "key", "Up", "Return")
    try:
        exit_code = recorder.wait(10)
    except subprocess.TimeoutExpired:
        exit_code = None
    check(exit_code == 0, f"Quit ends the recorder with 0 (got {exit_code})")
    check("shutting down" in log_text(), "the log says \"shutting down\"")
    check(not os.path.exists(os.path.join(data_dir, "session.running")),
          "the running-session marker is gone")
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
        print("recorder log:\n" + log_text())
    subprocess.run(["rm", "-rf", work])
sys.exit(code)
