#!/usr/bin/env python3
"""The loopback media listener against nginx serving the same 1 GiB file from tmpfs on loopback,
measured with wrk (each load interleaved three times, medians kept):

  1. sequential 4 MiB ranges over one keep-alive connection (a Lua script walks the file):
     throughput, goal >= 0.5x nginx's;
  2. seeded random 64 KiB ranges from 8 connections: requests per second, goal >= 0.5x nginx's;
  3. the listener's peak RSS while 16 connections each take 4 MiB ranges, goal <= its idle RSS
     + 16 x 4 MiB + 16 MiB.

nginx runs with a configuration in a temporary folder (one worker per core, sendfile, tcp_nodelay, no log),
on a free loopback port, and is stopped by its pid. Prints each figure and its ratio.

usage: bench/media_listener_vs_nginx.py BUILD_DIR [SECONDS]
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1]
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 8
SIZE = 1024 * 1024 * 1024
PIECE = 4 * 1024 * 1024

SEQUENTIAL = """
local n = 0
request = function()
  local first = (n % %PIECES%) * %PIECE%
  n = n + 1
  return wrk.format("GET", "%PATH%", {["Range"] = "bytes=" .. first .. "-" .. (first + %PIECE% - 1)})
end
"""

RANDOM = """
local counter = 0
setup = function(thread)
  counter = counter + 1
  thread:set("seed", counter)
end
init = function()
  math.randomseed(seed * 7919)
end
request = function()
  local first = math.random(0, %SIZE% - 65536)
  return wrk.format("GET", "%PATH%", {["Range"] = "bytes=" .. first .. "-" .. (first + 65535)})
end
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wrk(url, script, connections, threads, folder):
    path = os.path.join(folder, "load.lua")
    with open(path, "w") as f:
        f.write(script)
    out = subprocess.run(["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{SECONDS}s",
                          "-s", path, url], capture_output=True, text=True, check=True).stdout
    requests = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    transfer = re.search(r"Transfer/sec:\s+([\d.]+)(\w+)", out)
    scale = {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3}[transfer.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors:
        sys.exit(f"wrk saw failed answers: {out}")
    return requests, float(transfer.group(1)) * scale


def rss_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    folder = tempfile.mkdtemp(prefix="nurvo-media-bench-", dir="/dev/shm")
    started = []
    try:
        clips = os.path.join(folder, "clips")
        os.makedirs(clips)
        with open(os.path.join(clips, "big.mp4"), "wb") as f:
            for _ in range(SIZE // (64 * 1024 * 1024)):
                f.write(os.urandom(64 * 1024 * 1024))

        host = subprocess.Popen([os.path.join(BUILD, "shell/clip_server/media_listener_host"), clips],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        started.append(host)
        port, token = host.stdout.readline().decode().split()
        ours = f"http://127.0.0.1:{port}/{token}/clip/big.mp4"
        ours_path = f"/{token}/clip/big.mp4"
        time.sleep(0.3)
        idle = rss_kib(host.pid, "VmRSS")

        nginx_port = free_port()
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""
user root;
worker_processes {os.cpu_count()};
pid {folder}/nginx.pid;
error_log {folder}/error.log;
events {{ worker_connections 256; }}
http {{
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  client_body_temp_path {folder}/body;
  proxy_temp_path {folder}/proxy;
  fastcgi_temp_path {folder}/fastcgi;
  uwsgi_temp_path {folder}/uwsgi;
  scgi_temp_path {folder}/scgi;
  server {{
    listen 127.0.0.1:{nginx_port};
    root {clips};
    location / {{ }}
  }}
}}
""")
        nginx = subprocess.Popen(["nginx", "-p", folder, "-c", conf, "-g", "daemon off;"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(nginx)
        time.sleep(0.5)
        theirs = f"http://127.0.0.1:{nginx_port}/big.mp4"

        sequential = SEQUENTIAL.replace("%PIECES%", str(SIZE // PIECE)).replace("%PIECE%", str(PIECE))
        random_load = RANDOM.replace("%SIZE%", str(SIZE))
        results = {"sequential": ([], []), "random": ([], [])}
        for _ in range(3):
            for name, script, connections, threads, index in (
                    ("sequential", sequential, 1, 1, 1), ("random", random_load, 8, 4, 0)):
                for side, url, path in ((0, ours, ours_path), (1, theirs, "/big.mp4")):
                    figures = wrk(url, script.replace("%PATH%", path), connections, threads, folder)
                    results[name][side].append(figures[index])

        busy = sequential.replace("%PATH%", ours_path)
        wrk(ours, busy, 16, 4, folder)
        peak = rss_kib(host.pid, "VmHWM")

        seq_ours, seq_theirs = (statistics.median(v) for v in results["sequential"])
        rnd_ours, rnd_theirs = (statistics.median(v) for v in results["random"])
        mib = 1024 * 1024
        print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; {SECONDS} s per run, "
              "medians of 3")
        print(f"sequential 4 MiB ranges, 1 connection: listener {seq_ours / mib:.0f} MiB/s, "
              f"nginx {seq_theirs / mib:.0f} MiB/s, ratio {seq_ours / seq_theirs:.2f} (goal >= 0.5)")
        print(f"random 64 KiB ranges, 8 connections: listener {rnd_ours:.0f} req/s, "
              f"nginx {rnd_theirs:.0f} req/s, ratio {rnd_ours / rnd_theirs:.2f} (goal >= 0.5)")
        limit = idle + 16 * 4 * 1024 + 16 * 1024
        print(f"peak RSS with 16 connections taking 4 MiB ranges: {peak / 1024:.0f} MiB "
              f"(idle {idle / 1024:.0f} MiB, limit {limit / 1024:.0f} MiB)")
        ok = seq_ours >= 0.5 * seq_theirs and rnd_ours >= 0.5 * rnd_theirs and peak <= limit
        print("all goals met" if ok else "a goal is missed")
        return 0 if ok else 1
    finally:
        for process in reversed(started):
            if process is started[0]:
                process.stdin.close()
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
