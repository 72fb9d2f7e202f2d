#!/usr/bin/env python3
"""The library page in the real window (WebKitGTK, the real program, on a private Xvfb with
openbox, driven by WebKitWebDriver).

1. Navigation → the first 48 cards drawn (the page's mark "library:first-cards", read through
   WebDriver), for an indexed clips folder of 2,000 clips (small fixture copies with distinct
   modification times) against one of 48, one program instance each, interleaved; with
   library_list's share (the marks "library:list-asked" to "library:listed").
2. The web content process's CPU over a minute on the idle library page of 48 clips with the
   mascot on, and then with it off.

usage: library_first_cards.py PROGRAM PRODUCT [--rounds N] [--idle-seconds S]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "shell", "tests"),
                os.path.join(HERE, "..", "shell", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402
from webdriver_client import free_port  # noqa: E402
from window_open_vs_webkit import cpu_seconds, web_processes  # noqa: E402

MARKS = """
const done = arguments[arguments.length - 1];
const poll = () => {
  const at = (n) => performance.getEntriesByName('library:' + n)[0]?.startTime;
  if (at('first-cards') === undefined) return setTimeout(poll, 20);
  done({cards: at('first-cards'), list: at('listed') - at('list-asked'),
        shown: document.querySelectorAll('#grid .clip-card').length});
};
poll();
"""


def instance(desktop, name, program_path, product, clips):
    """A program instance with folders of its own and its own WebKitWebDriver."""
    root = os.path.join(desktop.work, name)
    env = dict(desktop.env)
    for key, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                        ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        env[key] = os.path.join(root, folder)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    program = Program(desktop, program_path, product, env=env)
    program.write_config(f"version = 3\n\n[storage]\nclips_dir = {json.dumps(clips)}\n\n"
                         "[audio]\nsystem_audio = false\nmicrophone = false\n\n"
                         "[updates]\nauto = false\n\n[ui]\nwelcome_done = true\n")
    port = free_port()
    desktop.start(f"WebKitWebDriver {name}", ["WebKitWebDriver", f"--port={port}"], env=env)

    def ready():
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2) as answer:
                return json.load(answer)["value"]["ready"]
        except OSError:
            return False
    if not wait_for(ready, 10):
        sys.exit("WebKitWebDriver did not answer")
    session = program.session(port)
    # The first listing of 2,000 clips probes every file: scripts may wait long.
    session.call("POST", "/timeouts", {"script": 600_000})
    session.async_timeout = 600
    session.timeout = 120
    return program, session


def fixture_folder(desktop, name, count, source):
    folder = os.path.join(desktop.work, name)
    os.makedirs(folder)
    now = time.time()
    for i in range(count):
        path = os.path.join(folder, f"clip {i:04d}.mp4")
        shutil.copyfile(source, path)
        os.utime(path, (now - 600 * i, now - 600 * i))
    return folder


def program_pid(env):
    """The pid of the program started by WebKitWebDriver with this environment."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/comm", encoding="utf-8") as f:
                if f.read().strip() not in ("nurvo", "nurvo-recorder"):
                    continue
            with open(f"/proc/{name}/environ", "rb") as f:
                if f"XDG_RUNTIME_DIR={env['XDG_RUNTIME_DIR']}".encode() in f.read().split(b"\0"):
                    return int(name)
        except OSError:
            continue
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("product")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--idle-seconds", type=float, default=60)
    options = parser.parse_args()

    desktop = Desktop("nurvo-bench-library-")
    sessions = []
    try:
        tiny = os.path.join(desktop.work, "tiny.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=320x180:rate=30", "-t", "1", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", tiny],
                       check=True, timeout=60)
        many = fixture_folder(desktop, "many", 2000, tiny)
        few = fixture_folder(desktop, "few", 48, tiny)
        desktop.start_display()
        programs = {}
        for name, folder in (("many", many), ("few", few)):
            program, session = instance(desktop, name, options.program, options.product, folder)
            sessions.append(session)
            programs[name] = (program, session)
        for name, (program, session) in programs.items():  # the index is made on the first list
            first = session.run_async(MARKS)
            print(f"first listing of {name}: {first['cards']:.0f} ms to the first cards, "
                  f"library_list {first['list']:.0f} ms", flush=True)

        load_before = os.getloadavg()
        got = {"many": [], "few": []}
        for round_ in range(options.rounds):
            for name in (("many", "few") if round_ % 2 == 0 else ("few", "many")):
                session = programs[name][1]
                session.call("POST", "/refresh", {})
                marks = session.run_async(MARKS)
                if marks["shown"] != 48:
                    sys.exit(f"{name}: {marks['shown']} cards at first")
                got[name].append(marks)
        load_after = os.getloadavg()
        median = {name: statistics.median(m["cards"] for m in got[name]) for name in got}
        lists = {name: statistics.median(m["list"] for m in got[name]) for name in got}
        print(f"WebKitGTK, navigation → first 48 cards drawn, median of {options.rounds} "
              "interleaved rounds:")
        for name, label in (("many", "2,000 clips"), ("few", "48 clips   ")):
            print(f"  {label} {median[name]:7.1f} ms, library_list {lists[name]:6.1f} ms "
                  f"({100 * lists[name] / median[name]:.0f} %)  "
                  f"{sorted(round(m['cards']) for m in got[name])}")
        print(f"  ratio {median['many'] / median['few']:.2f}x (goal <= 1.3x); load average "
              f"{load_before[0]:.2f} → {load_after[0]:.2f} ({os.cpu_count()} cores)", flush=True)

        # The idle page with the mascot on, then off (48 clips; the other instance closed).
        sessions.remove(programs["many"][1])
        programs["many"][1].close()
        program, session = programs["few"]
        pid = program_pid(program.env)
        # Idle means every thumbnail made: the page makes the missing ones after each load.
        thumbs = os.path.join(few, "thumbs")
        made = wait_for(lambda: len([n for n in os.listdir(thumbs) if n.endswith(".jpg")]) >= 48
                        if os.path.isdir(thumbs) else False, 120)
        if not made:
            print("note: the thumbnails were not all made within 2 minutes", flush=True)
        for mascot in (True, False):
            session.run("localStorage.setItem('nurvo-look', JSON.stringify({mascot: arguments[0]}));",
                        mascot)
            session.call("POST", "/refresh", {})
            session.run_async(MARKS)
            mounted = wait_for(lambda: session.run(
                "return !!document.querySelector('#mascot-slot canvas, #mascot-slot *');") == mascot,
                10)
            time.sleep(5)
            web = web_processes(pid) if pid else []
            before = {p: cpu_seconds(p) for p in web}
            load_before = os.getloadavg()
            time.sleep(options.idle_seconds)
            used = sum(cpu_seconds(p) - before[p] for p in web)
            print(f"idle library page, mascot {'on ' if mascot else 'off'}"
                  f"{'' if mounted else ' (NOT as asked)'}: web content process "
                  f"{100 * used / options.idle_seconds:.2f} % of a core over "
                  f"{options.idle_seconds:.0f} s ({len(web)} process(es); goal <= 1 %); load "
                  f"{load_before[0]:.2f} → {os.getloadavg()[0]:.2f}", flush=True)
        for program, _ in programs.values():
            program.quit()
    finally:
        for session in sessions:
            session.close()
        desktop.finish()


if __name__ == "__main__":
    main()
