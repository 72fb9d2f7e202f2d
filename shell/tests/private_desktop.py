"""A private desktop for the tests that drive real windows: a work folder with private home, XDG
and runtime folders, Xvfb on a free display, openbox, and on request WebKitWebDriver, a session
D-Bus and a private PulseAudio server playing a tone. Everything started is stopped by its pid
at the end; the work folder is removed unless a check failed. Checks print "ok" or "FAIL" lines
and are counted.

    desktop = Desktop("nurvo-example-")
    try:
        desktop.start_display()
        port = desktop.start_webdriver()
        desktop.check(..., "what it shows")
    finally:
        sys.exit(desktop.finish())
"""
import json
import os
import re
import shlex
import subprocess
import tempfile
import urllib.request
import shutil

from checks import Checks, wait_for  # noqa: F401  (wait_for is offered to the tests)
from private_sound import PrivateSound
from webdriver_client import free_port

# Inherited settings that would let a test reach the machine's own display, bus, sound or
# recorder.
FOREIGN = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "NURVO_IPC_NAME",
           "PULSE_SERVER")


class Desktop:
    def __init__(self, prefix, data_home="data", **extra_env):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.check = Checks()
        self.failures = self.check.failures
        self.started = []  # (name, Popen), stopped in reverse order
        self.servers = []  # what stops a server started by a tool, called after the processes
        runtime = os.path.join(self.work, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in FOREIGN}
        self.env.update(HOME=os.path.join(self.work, "home"),
                        XDG_DATA_HOME=os.path.join(self.work, data_home),
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                        XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                        XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1", LC_ALL="C.UTF-8",
                        GDK_BACKEND="x11", WEBKIT_DISABLE_COMPOSITING_MODE="1",
                        PULSE_SERVER="unix:/nonexistent")
        self.env.update(extra_env)

    def start(self, name, args, quiet=True, **kw):
        """Starts a process in the desktop's environment; it is stopped by its pid at the end."""
        kw.setdefault("env", self.env)
        if quiet:
            kw.setdefault("stdout", subprocess.DEVNULL)
            kw.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(args, **kw)
        self.started.append((name, process))
        return process

    def tool(self, *args, timeout=30):
        """The standard output of a short tool run on this desktop."""
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=timeout).stdout

    def start_display(self, screen="1920x1080x24", openbox_args=()):
        """Xvfb on the first free display it finds (-displayfd), then openbox, waited for until
        it handles new windows."""
        read_fd, write_fd = os.pipe()
        self.start("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset",
                            "-screen", "0", screen], pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as numbers:
            self.env["DISPLAY"] = ":" + numbers.readline().strip()
        # Openbox announces itself (_NET_SUPPORTING_WM_CHECK) before its start-up has read the
        # waiting X events into a queue that its loop does not look at until new X traffic
        # comes: a window mapped in between can stay unmanaged. It runs its --startup command
        # after those reads, just before its loop, so the file that command makes means ready.
        ready = os.path.join(self.work, "openbox-ready")
        openbox = self.start("openbox", ["openbox", "--sm-disable", *openbox_args,
                                         "--startup", shlex.join(["touch", ready])])
        self.check(wait_for(lambda: os.path.exists(ready) or openbox.poll() is not None, 20)
                   and openbox.poll() is None, "openbox is ready")

    def start_display_without_shortcuts(self, screen="1920x1080x24"):
        """start_display with openbox binding no keys, so every key reaches the program."""
        with open("/etc/xdg/openbox/rc.xml") as rc:
            config = re.sub(r"<keyboard>.*?</keyboard>", "<keyboard></keyboard>", rc.read(),
                            flags=re.S)
        path = os.path.join(self.work, "openbox-rc.xml")
        with open(path, "w") as rc:
            rc.write(config)
        self.start_display(screen, ["--config-file", path])

    def start_webdriver(self, terminal=None):
        """WebKitWebDriver on a free port, checked to answer; its port, or None. `terminal`: a
        file that takes what it and the programs it starts print (their terminal), instead of
        nothing."""
        port = free_port()
        if terminal is None:
            self.start("WebKitWebDriver", ["WebKitWebDriver", f"--port={port}"])
        else:
            with open(terminal, "wb") as output:
                self.start("WebKitWebDriver", ["WebKitWebDriver", f"--port={port}"], quiet=False,
                           stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)

        def ready():
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2) as answer:
                    return json.load(answer)["value"]["ready"]
            except OSError:
                return False
        return port if self.check(wait_for(ready, 10), "WebKitWebDriver answers") else None

    def start_session_bus(self):
        """A private session D-Bus; its address is set in the desktop's environment."""
        read_fd, write_fd = os.pipe()
        self.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   f"--print-address={write_fd}"], pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as address:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address.readline().strip()
        return self.env["DBUS_SESSION_BUS_ADDRESS"]

    def start_sound(self, source_dir, tone=True):
        """A private PulseAudio server (scripts/tools/test-pulse of the source tree), by default
        with a 440 Hz tone playing into its output; its address is set in the desktop's
        environment."""
        sound = PrivateSound(source_dir, os.path.join(self.work, "pulse"))
        self.servers.append(sound.stop)
        sound.start(self.env, self.start, tone)

    # X state, read with the X tools.

    def windows_titled(self, title):
        """The X ids of every window whose title is exactly `title`, mapped or not."""
        return self.tool("xdotool", "search", "--name", f"^{re.escape(title)}$").split()

    def mapped(self, window):
        return "IsViewable" in self.tool("xwininfo", "-id", window)

    def net_state(self, window):
        return self.tool("xprop", "-id", window, "_NET_WM_STATE")

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        fields = dict(line.split("=", 1) for line in
                      self.tool("xdotool", "getwindowgeometry", "--shell", window).split())
        return tuple(int(fields[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def pixel(self, x, y):
        """The screen's colour at (x, y) as "RRGGBB", read by ImageMagick from the X server."""
        text = self.tool("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "txt:-")
        match = re.search(r"#([0-9A-Fa-f]{6})", text)
        return match.group(1).upper() if match else None

    def stop_all(self):
        for _, process in reversed(self.started):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.started.clear()
        for stop in reversed(self.servers):
            stop()
        self.servers.clear()

    def finish(self, ran_through=True):
        """Stops everything started; the exit code: 0 when every check passed and the test ran
        through. The work folder stays for a look after a failure."""
        self.stop_all()
        code = 0 if ran_through and not self.failures else 1
        if code == 0:
            shutil.rmtree(self.work, ignore_errors=True)
        else:
            print(f"kept {self.work} for a look", flush=True)
        return code
