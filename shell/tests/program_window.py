"""The real program on a private desktop (private_desktop.Desktop): its data folder and
config.toml, its command line, its log, its main window, its pipe, and a WebKitWebDriver
session of its window. Shared by the window tests of the pages and by the window benchmarks.

    desktop = Desktop("nurvo-example-")
    program = Program(desktop, PROGRAM, PRODUCT)
    program.write_config("version = 3\\n")
    desktop.start_display()
    session = program.session(desktop.start_webdriver())
"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
import program_pipe  # noqa: E402
from private_desktop import wait_for  # noqa: E402
from webdriver_client import Session  # noqa: E402


class Program:
    def __init__(self, desktop, program, product, env=None):
        """`env`: the program's own environment (a second instance beside another needs its own
        data and runtime folders); the desktop's by default."""
        self.desktop = desktop
        self.program = program
        self.product = product
        self.env = env if env is not None else desktop.env
        self.data_dir = os.path.join(self.env["XDG_DATA_HOME"], product)
        os.makedirs(self.data_dir, exist_ok=True)

    def write_config(self, text):
        with open(os.path.join(self.data_dir, "config.toml"), "w", encoding="utf-8") as f:
            f.write(text)

    def read(self, name):
        """A file of the data folder as text, or None."""
        try:
            with open(os.path.join(self.data_dir, name), encoding="utf-8") as f:
                return f.read()
        except OSError:
            return None

    def log_text(self):
        return self.read(os.path.join("logs", "nurvo.log")) or ""

    def log_since(self, offset):
        """The log written after its first `offset` characters."""
        return self.log_text()[offset:]

    def run(self, *args, timeout=30):
        """(exit code, standard output, standard error) of the program's command line."""
        done = subprocess.run([self.program, *args], env=self.env, capture_output=True,
                              text=True, timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def status(self):
        code, out, _ = self.run("status", "--json")
        return json.loads(out) if code == 0 else None

    def wait_status(self, key, at_least, seconds):
        """Whether the status's number `key` (buffered_seconds, recording_seconds) reaches
        `at_least` within `seconds`."""
        return bool(wait_for(lambda: ((self.status() or {}).get(key) or 0) >= at_least, seconds,
                             0.25))

    def request(self, message):
        """One request over the running program's pipe; the parsed answer."""
        return program_pipe.request(self.env["XDG_RUNTIME_DIR"], message)

    def change_settings(self, changes):
        """Settings apply of the settings in force with `changes` ({(section, key): value});
        the pipe's answer."""
        return program_pipe.change_settings(self.env["XDG_RUNTIME_DIR"], changes)

    def quit(self):
        """Asks the running program to quit; true once its pipe no longer answers."""
        self.run("quit")
        return wait_for(lambda: self.run("ping")[0] == 3, 10)

    def main_window(self):
        """The X id of the program's window, mapped or not: of the windows with its title, the
        one of the window's size (GTK's own leader window shares the title)."""
        for window in self.desktop.windows_titled(self.product):
            if re.search(r"Width: (1[0-9]{3}|9[6-9][0-9])\b",
                         self.desktop.tool("xwininfo", "-id", window)):
                return window
        return None

    def session(self, port, args=(), start_timeout=60):
        """A WebKitWebDriver session that starts the program with its window."""
        return Session(port, self.program, ["--automation", *args], start_timeout=start_timeout)

    def finish(self, ran_through):
        """The desktop's finish (its exit code); after a failure the log's end is printed."""
        code = self.desktop.finish(ran_through)
        if code != 0:
            print("---- nurvo.log ----\n" + self.log_text()[-8000:], flush=True)
        return code

    def socket(self):
        """The path of the running program's pipe (its Unix socket), or None."""
        return program_pipe.socket_path(self.env["XDG_RUNTIME_DIR"])


def lines_with(log, text):
    """The lines of `log` that contain `text`."""
    return [line for line in log.splitlines() if text in line]
