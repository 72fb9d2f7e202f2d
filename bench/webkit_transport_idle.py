#!/usr/bin/env python3
"""What a page's polling costs an idle window, by transport, on a private Xvfb with openbox.

Four bare WebKitGTK floors (nurvo_webkit_floor) run side by side, each with one window: one
page that does nothing after its first call, one that runs the polls' timers without calling,
one that polls by a script message with reply
(the program's transport) and one that polls by a fetch to its own scheme, both as the library
page polls status and stamp (once a second, once every 3 s). A fourth window has the focus, so
that the floors' windows are all unfocused, as the program's is in the window benchmark. Over
the same seconds, the CPU time of each floor's web content process.

usage: webkit_transport_idle.py FLOOR [--idle-seconds S] [--rounds N]
  e.g. bench/webkit_transport_idle.py build/linux/bench/nurvo_webkit_floor
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "shell", "tests"),
                os.path.join(HERE, "..", "shell", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from window_open_vs_webkit import cpu_seconds, web_processes  # noqa: E402

PAGES = (("quiet", "open"), ("ticking", "open-ticking"), ("message", "open-polling"), ("fetch", "open-polling-fetch"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("floor")
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=1)
    options = parser.parse_args()

    desktop = Desktop("nurvo-bench-transport-")
    try:
        desktop.start_display()
        floors = {}
        for name, word in PAGES:
            floor = desktop.start(name, [options.floor], quiet=False, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if floor.stdout.readline().strip() != "started":
                sys.exit(f"the {name} floor did not start")
            floor.stdin.write(word + "\n")
            floor.stdin.flush()
            floor.stdout.readline()  # "ready ..."
            floors[name] = floor
        wait_for(lambda: len(desktop.windows_titled("Floor")) == len(PAGES), 10)
        other = desktop.start("xmessage", ["xmessage", "-name", "other", "other window"])
        other_id = wait_for(lambda: desktop.tool("xdotool", "search", "--name", "^other$")
                            .split(), 5)
        if other_id:
            desktop.tool("xdotool", "windowactivate", "--sync", other_id[0])
        time.sleep(5)
        web = {name: web_processes(floor.pid) for name, floor in floors.items()}
        shares = {name: [] for name in floors}
        loads = []
        for _ in range(options.rounds):
            before = {name: sum(cpu_seconds(p) for p in pids) for name, pids in web.items()}
            load_before = os.getloadavg()[0]
            start = time.monotonic()
            time.sleep(options.idle_seconds)
            elapsed = time.monotonic() - start
            loads.append((load_before, os.getloadavg()[0]))
            for name, pids in web.items():
                used = sum(cpu_seconds(p) for p in pids) - before[name]
                shares[name].append(100 * used / elapsed)
        answers = {}
        for name, floor in floors.items():
            floor.stdin.write("quit\n")
            floor.stdin.flush()
            answers[name] = floor.stdout.readline().strip()
        mean = {name: sum(values) / len(values) for name, values in shares.items()}
        print(f"idle web content CPU over {options.idle_seconds:.0f} s x {options.rounds}, "
              f"windows unfocused ({'yes' if other_id else 'NO'}):")
        print(f"  fetch / message polling: {mean['fetch'] / max(mean['message'], 1e-9):.2f}x")
        for name, label in (("quiet", "no polling"), ("ticking", "the polls' timers, no call"),
                            ("message", "polling by script message with reply"),
                            ("fetch", "polling by fetch to its scheme")):
            rounds = ", ".join(f"{v:.2f}" for v in shares[name])
            print(f"  {label:38} {mean[name]:5.2f} % of a core  [{rounds}]  "
                  f"({answers[name]}, {len(web[name])} process(es))")
        print("  load average " + ", ".join(f"{a:.2f} -> {b:.2f}" for a, b in loads) +
              f" ({os.cpu_count()} cores)")
    finally:
        desktop.finish()


if __name__ == "__main__":
    main()
