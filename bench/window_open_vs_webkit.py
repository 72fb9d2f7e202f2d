#!/usr/bin/env python3
"""The window's opening against its floor, on a private Xvfb with openbox.

Nurvo: the program runs in the background with an empty clips folder, started verbose so that
its log traces the pages' calls; the pipe's show_window builds its hidden window with
library.html, whose ui_ready shows it. The floor (nurvo_webkit_floor): a bare WebKitGTK program.
In one run, rounds alternating which program goes first, each window closed by the window
manager's close request:

- open → shown: from the request to the X server's report that the window was mapped; the
  floor's one-file page makes its first call at once, and that call shows the window.
- open → the page's first call: the floor loads the same library.html and its files from the
  same custom scheme "app", with a host object whose calls only report themselves. Both times are
  read the same way: the wall clock at the request against the wall-clock stamp, in whole
  milliseconds, of the first call (the program's log line "page call", the floor's "call" line).
- memory: the proportional set size (PSS, /proc/<pid>/smaps_rollup) of each program's process
  tree (the program and its web processes) before opening and 5 s after the window was shown,
  and beside it the tree's private memory, which other processes mapping the same libraries do
  not shift; the floor with library.html. Then, 10 s after closing, whether the web content
  process has ended, and the tree's PSS.

Then the idle cost: with both windows open and the floor's focused (so Nurvo's is unfocused),
the CPU time of each program's web content process over a minute; the floor's page then asks
once a second and once every 3 s, as the library page polls status and stamp, by the same
transport as the program's pages (a script message with reply).

usage: window_open_vs_webkit.py PROGRAM PRODUCT FLOOR [--rounds N] [--memory-rounds N]
                                [--idle-seconds S]
  e.g. bench/window_open_vs_webkit.py build/linux/nurvo "Nurvo Dev" \\
       build/linux/bench/nurvo_webkit_floor
"""
import argparse
import calendar
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "shell", "tests"),
                os.path.join(HERE, "..", "shell", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402
from x11_watch import MapWatch, request_close  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PAGES = os.path.join(HERE, "..", "ui")
# The log's stamp and the trace of a page call.
CALL_LINE = re.compile(r"^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z DEBUG "
                       r"Nurvo::app: page call ", re.M)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return 0


def web_processes(ancestor):
    """The pids of the web content processes that descend from `ancestor`."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/comm", encoding="utf-8") as f:
                if not f.read().startswith("WebKitWebProces"):
                    continue
        except OSError:
            continue
        pid = int(name)
        while pid > 1 and pid != ancestor:
            pid = parent_of(pid)
        if pid == ancestor:
            found.append(int(name))
    return found


def descendants(root):
    """`root` and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            children.setdefault(parent_of(int(name)), []).append(int(name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def tree_memory(root):
    """(PSS, private memory) of `root`'s process tree, in KiB. A shared page's PSS share also
    shrinks as other processes of the machine map it; the private pages are the tree's alone."""
    pss = private = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        private += int(line.split()[1])
        except OSError:
            pass  # ended meanwhile
    return pss, private


def first_call_ms(text):
    """The wall-clock time, in milliseconds since 1970, of the first page call in `text`."""
    match = CALL_LINE.search(text)
    if not match:
        return None
    *fields, millis = (int(g) for g in match.groups())
    return calendar.timegm(tuple(fields)) * 1000 + millis


def show_window(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.connect(path)
        conn.sendall(b'{"cmd":"show_window"}\n')
        conn.recv(4096)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("product")
    parser.add_argument("floor")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--memory-rounds", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=60)
    options = parser.parse_args()

    desktop = Desktop("nurvo-bench-window-")
    program = Program(desktop, options.program, options.product)
    clips = tempfile.mkdtemp(prefix="clips-", dir=desktop.work)
    program.write_config(f"version = 3\n\n[storage]\nclips_dir = \"{clips}\"\n\n[audio]\n"
                         "system_audio = false\nmicrophone = false\n\n[updates]\nauto = false\n\n"
                         "[ui]\ntheme = \"dark\"\nwelcome_done = true\n")
    watch = None
    try:
        desktop.start_display()
        display = desktop.env["DISPLAY"]
        watch = MapWatch(display)
        nurvo = desktop.start("nurvo", [options.program, "--background", "--verbose"])
        if not wait_for(lambda: program.run("ping")[0] == 0, 30) or not program.socket():
            sys.exit("the program did not start")
        floor = desktop.start("floor", [options.floor, "--pages", PAGES], quiet=False, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if floor.stdout.readline().strip() != "started":
            sys.exit("the floor did not start")

        def floor_window():
            found = desktop.windows_titled("Floor")
            return found[-1] if found else None

        def log_size():
            return len(program.log_text())

        def nurvo_round():
            """(ms to shown, ms to the first page call)."""
            watch.drain()
            logged = log_size()
            start = time.monotonic()
            wall = time.time()
            show_window(program.socket())
            mapped = watch.next_wide(start, 900, 20)
            called = wait_for(lambda: first_call_ms(program.log_text()[logged:]), 10)
            window = wait_for(program.main_window, 5)
            time.sleep(1)
            request_close(display, int(window, 0))
            wait_for(lambda: program.main_window() is None, 10)
            return (None if mapped is None else (mapped - start) * 1000,
                    None if called is None else called - wall * 1000)

        def floor_round():
            watch.drain()
            start = time.monotonic()
            floor.stdin.write("open\n")
            floor.stdin.flush()
            mapped = watch.next_wide(start, 900, 20)
            reported = floor.stdout.readline().split()
            window = wait_for(floor_window, 5)
            time.sleep(1)
            request_close(display, int(window, 0))
            wait_for(lambda: floor_window() is None, 10)
            return None if mapped is None else (mapped - start) * 1000, float(reported[1])

        def floor_page_open():
            """The ms from "open-page" to the library page's first call."""
            wall = time.time()
            floor.stdin.write("open-page\n")
            floor.stdin.flush()
            called = float(floor.stdout.readline().split()[1])  # "call <ms since 1970>"
            floor.stdout.readline()  # "ready ..."
            return called - wall * 1000

        def floor_page_round():
            called = floor_page_open()
            window = wait_for(floor_window, 5)
            time.sleep(1)
            request_close(display, int(window, 0))
            wait_for(lambda: floor_window() is None, 10)
            return called

        load_before = os.getloadavg()
        nurvo_round()  # warm-up: the first opening reads everything from the disk
        floor_round()
        floor_page_round()
        times = {"nurvo": [], "floor": [], "floor_first_call": [], "nurvo_call": [],
                 "floor_page_call": []}
        kinds = ("nurvo", "floor", "floor_page")
        for round_ in range(options.rounds):
            for which in (kinds if round_ % 2 == 0 else reversed(kinds)):
                time.sleep(1)
                if which == "nurvo":
                    mapped, called = nurvo_round()
                    times["nurvo"].append(mapped)
                    times["nurvo_call"].append(called)
                elif which == "floor":
                    mapped, reported = floor_round()
                    times["floor"].append(mapped)
                    times["floor_first_call"].append(reported)
                else:
                    times["floor_page_call"].append(floor_page_round())
        load_after = os.getloadavg()
        fallback = program.log_text().count("window shown by the 3 s fallback")

        nurvo_ms = statistics.median(t for t in times["nurvo"] if t is not None)
        floor_ms = statistics.median(t for t in times["floor"] if t is not None)
        print(f"open → shown, median of {options.rounds} interleaved rounds:")
        print(f"  ratio {nurvo_ms / floor_ms:.2f}x (goal <= 1.5x); windows shown by the 3 s "
              f"fallback: {fallback}")
        print(f"  nurvo (show_window → ui_ready shows library.html) {nurvo_ms:7.1f} ms  "
              f"{sorted(round(t) for t in times['nurvo'] if t is not None)}")
        print(f"  floor (open → first call shows the page)          {floor_ms:7.1f} ms  "
              f"{sorted(round(t) for t in times['floor'] if t is not None)}")
        print(f"  floor's own open → first call: "
              f"{statistics.median(times['floor_first_call']):.1f} ms")
        print(f"  load average before {load_before[0]:.2f}, after {load_after[0]:.2f} "
              f"({os.cpu_count()} cores)")

        def median_of(name):
            return statistics.median(t for t in times[name] if t is not None)

        def spread(name):
            return sorted(round(t) for t in times[name] if t is not None)

        if not any(t is not None for t in times["nurvo_call"]):
            sys.exit("the program's log traced no page call: its verbose log line is the stamp")
        nurvo_call = median_of("nurvo_call")
        floor_call = median_of("floor_page_call")
        print(f"open → the page's first call, median of {options.rounds} interleaved rounds:")
        print(f"  ratio {nurvo_call / floor_call:.2f}x (goal <= 1.2x)")
        print(f"  nurvo (show_window → library.html's first call)  {nurvo_call:7.1f} ms  "
              f"{spread('nurvo_call')}")
        print(f"  floor (open-page → library.html's first call)    {floor_call:7.1f} ms  "
              f"{spread('floor_page_call')}")
        print(f"  load average before {load_before[0]:.2f}, after {load_after[0]:.2f}")

        # Memory: what opening adds to each tree, and what stays after closing.
        def nurvo_open():
            show_window(program.socket())
            window = wait_for(program.main_window, 10)
            wait_for(lambda: desktop.mapped(window), 10)

        def nurvo_close():
            request_close(display, int(program.main_window(), 0))
            wait_for(lambda: program.main_window() is None, 10)

        def floor_open():
            floor_page_open()
            wait_for(lambda: floor_window() and desktop.mapped(floor_window()), 10)

        def floor_close():
            request_close(display, int(floor_window(), 0))
            wait_for(lambda: floor_window() is None, 10)

        sides = {"nurvo": (nurvo.pid, nurvo_open, nurvo_close),
                 "floor": (floor.pid, floor_open, floor_close)}
        memory = {name: {"before": [], "open": [], "closed": [], "ended": []} for name in sides}
        load_before = os.getloadavg()
        time.sleep(10)
        for round_ in range(options.memory_rounds):
            for name in (("nurvo", "floor") if round_ % 2 == 0 else ("floor", "nurvo")):
                pid, open_, close = sides[name]
                record = memory[name]
                record["before"].append(tree_memory(pid))
                open_()
                time.sleep(5)  # the page settles
                record["open"].append(tree_memory(pid))
                close()
                time.sleep(10)
                record["ended"].append(not web_processes(pid))
                record["closed"].append(tree_memory(pid))
        load_after = os.getloadavg()

        def added(name, kind=0):
            """What opening added (kind 0: PSS, 1: private memory)."""
            record = memory[name]
            return statistics.median(o[kind] - b[kind]
                                     for o, b in zip(record["open"], record["before"]))

        def median_pss(name, moment):
            return statistics.median(m[0] for m in memory[name][moment])

        def mib(kib):
            return f"{kib / 1024:6.1f} MiB"

        print(f"memory (tree PSS), median of {options.memory_rounds} interleaved rounds:")
        print(f"  ratio of what opening adds {added('nurvo') / added('floor'):.2f}x "
              f"(goal <= 1.1x); of the private memory it adds "
              f"{added('nurvo', 1) / added('floor', 1):.2f}x")
        for name, what in (("nurvo", "nurvo (library.html, empty clips folder)"),
                           ("floor", "floor (library.html, calls unanswered)  ")):
            record = memory[name]
            print(f"  {what} adds {mib(added(name))} (private {mib(added(name, 1))}): before "
                  f"{mib(median_pss(name, 'before'))}, open {mib(median_pss(name, 'open'))}, "
                  f"10 s after closing {mib(median_pss(name, 'closed'))}; web content process "
                  f"ended 10 s after closing in {sum(record['ended'])} of {len(record['ended'])}")
        print(f"  load average before {load_before[0]:.2f}, after {load_after[0]:.2f}")

        # The idle cost: Nurvo's window open but not focused, the floor's window focused.
        show_window(program.socket())
        def shown_window():
            found = program.main_window()
            return found if found and desktop.mapped(found) else None

        window = wait_for(shown_window, 10)
        floor.stdin.write("open-polling\n")
        floor.stdin.flush()
        floor.stdout.readline()
        other = wait_for(floor_window, 5)
        desktop.tool("xdotool", "windowactivate", "--sync", other)
        time.sleep(5)
        focused = desktop.tool("xdotool", "getwindowfocus").strip()
        nurvo_web = web_processes(nurvo.pid)
        floor_web = web_processes(floor.pid)
        before = {pid: cpu_seconds(pid) for pid in nurvo_web + floor_web}
        load_before = os.getloadavg()
        time.sleep(options.idle_seconds)
        load_after = os.getloadavg()
        used = {pid: cpu_seconds(pid) - before[pid] for pid in before}

        def share(pids):
            return 100 * sum(used[p] for p in pids) / options.idle_seconds

        print(f"idle web content process CPU over {options.idle_seconds:.0f} s, "
              f"Nurvo's window unfocused ({'yes' if focused != window else 'NO'}):")
        print(f"  nurvo {share(nurvo_web):.2f} % of a core ({len(nurvo_web)} process(es)); "
              f"goal <= 1 %")
        print(f"  floor, polling as the library page polls status and stamp: "
              f"{share(floor_web):.2f} % of a core ({len(floor_web)} process(es))")
        print(f"  load average before {load_before[0]:.2f}, after {load_after[0]:.2f}")
        floor.stdin.write("quit\n")
        floor.stdin.flush()
        print(f"  floor's polling: {floor.stdout.readline().strip()} served while open (expected about "
              f"{options.idle_seconds * (1 + 1 / 3) + 7:.0f})")
        program.quit()
    finally:
        if watch:
            watch.stop()
        desktop.finish()


if __name__ == "__main__":
    main()
