"""The recorder end to end on a private desktop: a private X server with openbox (no key
bindings), a private PulseAudio server playing a 440 Hz tone, private folders; a copy of the test
window named like a game is detected, buffered, saved twice (the command line and Alt+F10), the
clips checked with ffprobe and ffmpeg, and the recorder quits cleanly.

usage: end_to_end.py PROGRAM TEST_WINDOW SOURCE_DIR PRODUCT
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM, TEST_WINDOW, SOURCE, PRODUCT = sys.argv[1:5]
failures = []
started = []  # (name, Popen) of what this test started, stopped by pid at the end


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def nurvo(*args, timeout=30):
    done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                          timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def status():
    code, out, _ = nurvo("status", "--json")
    return json.loads(out) if code == 0 else None


def start(name, args, **kw):
    process = subprocess.Popen(args, env=env, **kw)
    started.append((name, process))
    return process


def stop_all():
    for name, process in reversed(started):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def tone_rms_db(path):
    """The mean volume of the clip's audio in dBFS, by ffmpeg's volumedetect."""
    done = subprocess.run(["ffmpeg", "-nostdin", "-v", "info", "-i", path, "-map", "0:a:0",
                           "-af", "volumedetect", "-f", "null", "-"],
                          capture_output=True, text=True)
    found = re.search(r"mean_volume: (-?[\d.]+) dB", done.stderr)
    return float(found.group(1)) if found else None


def check_clip(entry, label, seconds):
    path = entry["path"]
    name = entry["file_name"]
    check(re.fullmatch(r"Nurvo \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2} Counter-Strike 2( \(\d+\))?\.mp4",
                       name) is not None, f"{label}: named after the game ({name})")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json",
                            path], capture_output=True, text=True)
    check(probe.returncode == 0 and probe.stderr == "", f"{label}: ffprobe accepts it {probe.stderr}")
    info = json.loads(probe.stdout or "{}")
    kinds = sorted(s["codec_name"] for s in info.get("streams", []))
    check(kinds == ["aac", "h264"], f"{label}: one H.264 and one AAC stream ({kinds})")
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f",
                             "null", "-"], capture_output=True, text=True)
    check(decode.returncode == 0 and decode.stderr == "",
          f"{label}: decodes whole without error {decode.stderr[:300]}")
    # The first video packet is a keyframe, and it decodes as one (an IDR picture).
    first = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals",
                            "%+#1", "-show_entries", "packet=flags:frame=key_frame,pict_type",
                            "-of", "json", path],
                           capture_output=True, text=True)
    opening = json.loads(first.stdout or "{}").get("packets_and_frames", [])
    packets = [p for p in opening if p.get("type") == "packet"]
    frames = [f for f in opening if f.get("type") == "frame"]
    check(bool(packets) and packets[0].get("flags", "").startswith("K") and bool(frames) and
          frames[0].get("key_frame") == 1,
          f"{label}: opens on a keyframe ({packets[:1]} {frames[:1]})")
    # The cut rule: the clip opens on the first keyframe no earlier than `seconds` (and 0.1 s of
    # slack) before the newest packet, so it is at most one keyframe interval shorter and 0.1 s
    # longer. The interval is the GOP's second, or longer where capture skipped frames.
    keys = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "packet=pts_time,flags", "-of", "csv=p=0", path],
                          capture_output=True, text=True)
    key_times = [float(t) for t, flags in (line.split(",")[:2] for line in keys.stdout.split())
                 if flags.startswith("K")]
    interval = max([1.0] + [b - a for a, b in zip(key_times, key_times[1:])])
    spans = {st["codec_type"]: (float(st.get("start_time", 0)), float(st.get("duration", 0)))
             for st in info.get("streams", [])}
    video_start, video_length = spans.get("video", (0.0, 0.0))
    audio_start, audio_length = spans.get("audio", (0.0, 0.0))
    check(seconds - interval <= video_length <= seconds + 0.15,
          f"{label}: lasts {seconds} s by the cut rule ({video_length:.3f} s of video; keyframes "
          f"{interval:.3f} s apart)")
    # The audio covers the video: it starts and ends with it, to within a few AAC frames.
    check(abs(audio_start - video_start) <= 0.05 and
          abs((audio_start + audio_length) - (video_start + video_length)) <= 0.1,
          f"{label}: the audio covers the video (audio {audio_start:.3f} s + {audio_length:.3f} s, "
          f"video {video_start:.3f} s + {video_length:.3f} s)")
    rms = tone_rms_db(path)
    check(rms is not None and rms > -40, f"{label}: carries the tone ({rms} dBFS)")


work = tempfile.mkdtemp(prefix="nurvo-e2e-")
home = os.path.join(work, "home")
runtime = os.path.join(work, "run")
os.makedirs(home)
os.makedirs(runtime, mode=0o700)
os.chmod(runtime, 0o700)
env = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "NURVO_IPC_NAME",
                    "DBUS_SESSION_BUS_ADDRESS")}
env.update(HOME=home, XDG_DATA_HOME=os.path.join(work, "data"),
           XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"),
           XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1")
data_dir = os.path.join(work, "data", PRODUCT)
pulse_dir = os.path.join(work, "pulse")
code = 1
try:
    # The display: Xvfb on a free number, then openbox without key bindings.
    read_fd, write_fd = os.pipe()
    xvfb = start("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset",
                          "-screen", "0", "1280x720x24"], pass_fds=(write_fd,),
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as numbers:
        number = numbers.readline().strip()
    env["DISPLAY"] = ":" + number
    rc = open("/etc/xdg/openbox/rc.xml").read()
    rc = re.sub(r"<keyboard>.*?</keyboard>", "<keyboard></keyboard>", rc, flags=re.S)
    rc_path = os.path.join(work, "openbox-rc.xml")
    open(rc_path, "w").write(rc)
    start("openbox", ["openbox", "--sm-disable", "--config-file", rc_path],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # The sound: a private server, a 440 Hz tone playing into its output all along.
    subprocess.run([os.path.join(SOURCE, "scripts/tools/test-pulse"), "start", pulse_dir],
                   check=True)
    env["PULSE_SERVER"] = "unix:" + os.path.join(pulse_dir, "xdg/pulse/native")
    tone = os.path.join(work, "tone.wav")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=120", "-af", "volume=-6dB",
                    "-ac", "2", tone], check=True)
    start("paplay", ["paplay", "-d", "test_out", tone])

    # The settings first.
    os.makedirs(data_dir)
    with open(os.path.join(data_dir, "config.toml"), "w") as f:
        f.write("version = 3\n\n[buffer]\nseconds = 15\n\n[video]\nresolution = \"720p\"\n"
                "fps = 30\nbitrate_kbps = 4000\nmax_bitrate_kbps = 6000\n\n"
                "[games]\nstop_after_seconds = 4\n\n[updates]\nauto = false\n")

    check(nurvo("ping")[0] == 3, "nothing runs yet: ping exits 3")
    log_path = os.path.join(work, "recorder.err")
    recorder = start("recorder", [PROGRAM, "--tray"], stdout=subprocess.DEVNULL,
                     stderr=open(log_path, "w"))
    check(wait_for(lambda: nurvo("ping")[0] == 0, 20), "the recorder answers ping")
    marker = os.path.join(data_dir, "session.running")
    lines = open(marker).read().split("\n") if os.path.exists(marker) else []
    check(len(lines) == 4 and lines[0] == f"app={PRODUCT} 1.1.0" and
          re.fullmatch(r"started=\d+", lines[1]) and lines[2] == f"pid={recorder.pid}" and
          lines[3] == "", f"session.running holds app, started and pid ({lines})")

    # The game: a copy (not a link) of the test window named like Counter-Strike 2.
    game_exe = os.path.join(work, "cs2.exe")
    shutil.copy(TEST_WINDOW, game_exe)
    game = start("game", [game_exe, "--title", "Counter-Strike 2", "--size", "1280x720",
                          "--pattern"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    window_id = game.stdout.readline().strip()
    began = time.monotonic()
    state = wait_for(lambda: (lambda s: s if s and s.get("state") == "buffering" else None)(status()),
                     6)
    check(state is not None, f"within 6 s the status says buffering ({time.monotonic() - began:.1f} s)")
    state = state or status() or {}
    detected = state.get("detected") or {}
    check(detected.get("name") == "Counter-Strike 2", f"detected Counter-Strike 2 ({detected})")
    check(str(detected.get("exe", "")).endswith("cs2.exe"), "with its executable")
    check(bool(state.get("capture")), f"a capture text ({state.get('capture')})")
    check(state.get("audio_tracks") == 1, f"one audio track ({state.get('audio_tracks')})")
    check(wait_for(lambda: (status() or {}).get("buffered_seconds", 0) >= 12, 20),
          "the buffer reaches 12 s")

    code_save, out, err = nurvo("save", "10", "--json")
    check(code_save == 0, f"save 10 exits 0 {err}")
    answer = json.loads(out) if out.strip().startswith("{") else {}
    check(answer.get("kind") == "clip", f"the answer is a clip ({out[:200]})")
    if answer.get("kind") == "clip":
        check_clip(answer, "saved clip", 10)

    # The hotkey with the game focused, once the ring holds the 15 s it saves.
    check(wait_for(lambda: (status() or {}).get("buffered_seconds", 0) >= 15, 20),
          "the buffer reaches 15 s")
    subprocess.run(["xdotool", "windowactivate", "--sync", window_id], env=env)
    clips_dir = (status() or {}).get("clips_dir", "")
    before = set(os.listdir(clips_dir)) if os.path.isdir(clips_dir) else set()
    subprocess.run(["xdotool", "key", "alt+F10"], env=env)
    new = wait_for(lambda: [n for n in os.listdir(clips_dir)
                            if n not in before and n.endswith(".mp4")], 5)
    check(bool(new), f"Alt+F10 writes a second clip within 5 s ({new})")
    if new:
        path = os.path.join(clips_dir, new[0])
        time.sleep(0.5)
        # The hotkey saves buffer.seconds (15), which the 15 s ring holds.
        check_clip({"path": path, "file_name": new[0]}, "hotkey clip", 15)

    code_list, out, _ = nurvo("list", "--json")
    listed = json.loads(out) if code_list == 0 else {}
    names = [c["file_name"] for c in listed.get("clips", [])]
    expected = ([new[0]] if new else []) + ([answer["file_name"]] if answer.get("file_name") else [])
    check(names[:2] == expected, f"list shows both, newest first ({names})")

    game.stdin.close()
    code_quit, out, err = nurvo("quit")
    check(code_quit == 0 and "ok" in out, f"quit prints the ok answer and exits 0 ({out!r} {err!r})")
    try:
        recorder_code = recorder.wait(5)
    except subprocess.TimeoutExpired:
        recorder_code = None
    check(recorder_code == 0, f"the recorder exits 0 within 5 s ({recorder_code})")
    check(not os.path.exists(marker), "the marker is gone")
    parts = [n for n in os.listdir(clips_dir) if n.endswith(".part")] if clips_dir else []
    check(parts == [], f"no .part file remains ({parts})")
    check(nurvo("ping")[0] == 3, "ping exits 3 again")
    log = open(os.path.join(data_dir, "logs", "nurvo.log")).read()
    check("game detected" in log, "the log holds 'game detected'")
    check(log.count("clip saved:") == 2, f"the log holds two 'clip saved:' ({log.count('clip saved:')})")
    check("hotkey: SaveClip" in log, "the log holds 'hotkey: SaveClip'")
    check("shutting down" in log, "the log holds 'shutting down'")
    code = 1 if failures else 0
finally:
    stop_all()
    subprocess.run([os.path.join(SOURCE, "scripts/tools/test-pulse"), "stop", pulse_dir])
    if failures and os.path.exists(os.path.join(data_dir, "logs", "nurvo.log")):
        print("---- nurvo.log ----")
        print(open(os.path.join(data_dir, "logs", "nurvo.log")).read()[-6000:])
    shutil.rmtree(work, ignore_errors=True)
print("end to end: " + ("passed" if code == 0 else f"{len(failures)} failed"))
sys.exit(code)
