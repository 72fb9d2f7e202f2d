"""Timed runs of the program's start (run by hand; prints ratios):

1. A second start handing over to a running primary (`nurvo`, which sends "show_window" and
   ends) against the plainest peer, `nurvo ping`, start to exit, interleaved runs each.
   Goal: the median hand-over at most 1.5 times ping's.
2. The CPU time of an idle `nurvo --tray` over a stretch of seconds, as a share of one core.

It starts its own Xvfb and private folders and stops what it started by pid.

usage: python3 bench/startup_handoff.py build/linux/nurvo [RUNS] [IDLE_SECONDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

program = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
idle_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0

work = tempfile.mkdtemp(prefix="nurvo-bench-")
runtime = os.path.join(work, "run")
os.makedirs(runtime, mode=0o700)
env = {k: v for k, v in os.environ.items() if k not in ("NURVO_IPC_NAME", "PULSE_SERVER")}
env.update(HOME=work, XDG_DATA_HOME=os.path.join(work, "data"), XDG_RUNTIME_DIR=runtime,
           XDG_CONFIG_HOME=os.path.join(work, "config"), NO_AT_BRIDGE="1")
read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0",
                         "1280x720x24"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
os.close(write_fd)
env["DISPLAY"] = ":" + os.fdopen(read_fd).readline().strip()
primary = None


def timed(*args):
    began = time.perf_counter()
    code = subprocess.run([program, *args], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - began, code


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


try:
    primary = subprocess.Popen([program, "--tray"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    while timed("ping")[1] != 0:
        time.sleep(0.1)
    ping_times, handoff_times = [], []
    for _ in range(runs):
        ping_times.append(timed("ping")[0])
        elapsed, code = timed()
        assert code == 0, f"the second start exited {code}"
        handoff_times.append(elapsed)
    ping = statistics.median(ping_times)
    handoff = statistics.median(handoff_times)
    print(f"nurvo ping:        median {ping * 1000:.1f} ms over {runs} runs")
    print(f"second start:      median {handoff * 1000:.1f} ms over {runs} runs")
    print(f"ratio:             {handoff / ping:.2f} (goal: at most 1.5)")

    before = cpu_seconds(primary.pid)
    time.sleep(idle_seconds)
    used = cpu_seconds(primary.pid) - before
    print(f"idle nurvo --tray: {used:.2f} s CPU in {idle_seconds:.0f} s = "
          f"{100 * used / idle_seconds:.3f} % of one core")
finally:
    if primary and primary.poll() is None:
        subprocess.run([program, "quit"], env=env, stdout=subprocess.DEVNULL)
        try:
            primary.wait(10)
        except subprocess.TimeoutExpired:
            primary.kill()
    xvfb.terminate()
    xvfb.wait()
    subprocess.run(["rm", "-rf", work])
