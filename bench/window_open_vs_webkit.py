#!/usr/bin/env python3
"""The window's opening against its floor, on a private Xvfb with openbox.

Nurvo: the program runs in the background with an empty clips folder; the pipe's show_window
builds its hidden window with library.html, whose ui_ready shows it. The floor
(nurvo_webkit_floor): a bare WebKitGTK program whose one-file page, served from its own scheme,
makes its first call at once, and that call shows the window. Both are timed the same way: from
the request to the X server's report that the window was mapped. Rounds alternate which program
goes first; each window is closed by the window manager's close request between rounds.

Then the idle cost: with both windows open and the floor's focused (so Nurvo's is unfocused),
the CPU time of each program's web content process over a minute; the floor's page then asks
its scheme once a second and once every 3 s, as the library page polls status and stamp.

usage: window_open_vs_webkit.py PROGRAM PRODUCT FLOOR [--rounds N] [--idle-seconds S]
  e.g. bench/window_open_vs_webkit.py build/linux/nurvo "Nurvo Dev" \\
       build/linux/bench/nurvo_webkit_floor
"""
import argparse
import os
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
        nurvo = desktop.start("nurvo", [options.program, "--background"])
        if not wait_for(lambda: program.run("ping")[0] == 0, 30) or not program.socket():
            sys.exit("the program did not start")
        floor = desktop.start("floor", [options.floor], quiet=False, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if floor.stdout.readline().strip() != "started":
            sys.exit("the floor did not start")

        def floor_window():
            found = desktop.windows_titled("Floor")
            return found[-1] if found else None

        def nurvo_round():
            watch.drain()
            start = time.monotonic()
            show_window(program.socket())
            mapped = watch.next_wide(start, 900, 20)
            window = wait_for(program.main_window, 5)
            time.sleep(1)
            request_close(display, int(window, 0))
            wait_for(lambda: program.main_window() is None, 10)
            return None if mapped is None else (mapped - start) * 1000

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

        load_before = os.getloadavg()
        nurvo_round()  # warm-up: the first opening reads everything from the disk
        floor_round()
        times = {"nurvo": [], "floor": [], "floor_first_call": []}
        for round_ in range(options.rounds):
            for which in (("nurvo", "floor") if round_ % 2 == 0 else ("floor", "nurvo")):
                time.sleep(1)
                if which == "nurvo":
                    times["nurvo"].append(nurvo_round())
                else:
                    mapped, reported = floor_round()
                    times["floor"].append(mapped)
                    times["floor_first_call"].append(reported)
        load_after = os.getloadavg()
        fallback = program.log_text().count("window shown by the 3 s fallback")

        nurvo_ms = statistics.median(t for t in times["nurvo"] if t is not None)
        floor_ms = statistics.median(t for t in times["floor"] if t is not None)
        print(f"open → shown, median of {options.rounds} interleaved rounds:")
        print(f"  nurvo (show_window → ui_ready shows library.html) {nurvo_ms:7.1f} ms  "
              f"{sorted(round(t) for t in times['nurvo'] if t is not None)}")
        print(f"  floor (open → first call shows the page)          {floor_ms:7.1f} ms  "
              f"{sorted(round(t) for t in times['floor'] if t is not None)}")
        print(f"  floor's own open → first call: "
              f"{statistics.median(times['floor_first_call']):.1f} ms")
        print(f"  ratio {nurvo_ms / floor_ms:.2f}x (goal <= 1.5x); windows shown by the 3 s "
              f"fallback: {fallback}")
        print(f"  load average before {load_before[0]:.2f}, after {load_after[0]:.2f} "
              f"({os.cpu_count()} cores)")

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
        print(f"  floor, polling its scheme as the library page polls status and stamp: "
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
