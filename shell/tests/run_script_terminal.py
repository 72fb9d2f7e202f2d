"""scripts/run as the tests run it: in private folders with no display, sound server or bus in
its environment, marked by a token in the environment that everything it starts inherits, and
in a pseudo-terminal (`script`) whose session scripts/run leads (or a `sh -c` above it).

    run = TerminalRun(SOURCE, PRODUCT, "/bin/bash", "NURVO_RUN_TEST")
    run.start()                 # script -qfec "scripts/run --no-build"
    run.type("\\x03")            # a key typed in the terminal (Ctrl+C)
    run.left()                  # [(pid, name)] of what it started that still runs
    run.close()                 # kills what is left, removes the folders
"""
import os
import secrets
import shutil
import signal
import subprocess
import tempfile
import threading

# A light capture (720p30) and no update check.
LIGHT_CONFIG = ("version = 3\n\n[video]\nresolution = \"720p\"\nfps = 30\nbitrate_kbps = 4000\n"
                "max_bitrate_kbps = 6000\n\n[updates]\nauto = false\n")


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


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return ""


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def private_env(work, token, product, shell="/bin/bash", config=LIGHT_CONFIG):
    """An environment whose folders all lie under `work`, carrying `token` (NAME=VALUE), with the
    product's data folder made and its settings written."""
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    os.chmod(runtime, 0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "NURVO_IPC_NAME",
                        "DBUS_SESSION_BUS_ADDRESS", "G_MESSAGES_DEBUG")}
    env.update(HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_RUNTIME_DIR=runtime,
               NO_AT_BRIDGE="1", TMPDIR=work, SHELL=shell)
    name, value = token.split("=")
    env[name] = value
    os.makedirs(env["HOME"])
    data_dir = os.path.join(work, "data", product)
    os.makedirs(data_dir)
    with open(os.path.join(data_dir, "config.toml"), "w") as f:
        f.write(config)
    return env, data_dir


class TerminalRun:
    def __init__(self, source, product, shell, token_name):
        self.source = source
        self.work = tempfile.mkdtemp(prefix="nurvo-terminal-")
        self.token = f"{token_name}={secrets.token_hex(8)}"
        self.env, self.data_dir = private_env(self.work, self.token, product, shell)
        self.output = []
        self.announced = threading.Event()
        self.terminal = None

    def start(self):
        # A Ctrl+C of the terminal must reach the script, which cannot take back a SIGINT ignored
        # from its start: this test may have been started with it ignored (a shell's background
        # job), and would hand that on. Python's handler is reset to the default in children.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        self.terminal = subprocess.Popen(
            ["script", "-qfec", "scripts/run --no-build", "/dev/null"], cwd=self.source,
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.terminal.stdout:
            line = raw.decode(errors="replace")
            self.output.append(line)
            if line.startswith("  clips folder:"):
                self.announced.set()

    def type(self, text):
        self.terminal.stdin.write(text.encode())
        self.terminal.stdin.flush()

    def processes(self):
        return processes_with(self.token)

    def left(self):
        return [(pid, command_name(pid)) for pid in self.processes()]

    def log_text(self):
        try:
            with open(os.path.join(self.data_dir, "logs", "nurvo.log"), encoding="utf-8") as log:
                return log.read()
        except OSError:
            return ""

    def close(self):
        if self.terminal is not None and self.terminal.poll() is None:
            os.killpg(self.terminal.pid, signal.SIGKILL)
            self.terminal.wait()
        for pid in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.work, ignore_errors=True)
