"""The recorder end to end on a private desktop: a private X server with openbox (no key
bindings), a private PulseAudio server playing a 440 Hz tone, private folders; a copy of the test
window named like a game is detected, buffered, saved twice (the command line and Alt+F10), the
clips checked with ffprobe and ffmpeg; then a session recording runs across a capture restart
after the game window was resized (a second part at the new size); the game is killed and
capture stops after its grace, leaving an empty buffer and no pump thread; the recorder quits
cleanly.

usage: end_to_end.py PROGRAM TEST_WINDOW SOURCE_DIR PRODUCT
"""
import array
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from checks import Checks, wait_for
import program_pipe
from private_sound import PrivateSound

check = Checks()
failures = check.failures

PROGRAM, TEST_WINDOW, SOURCE, PRODUCT = sys.argv[1:5]
started = []  # (name, Popen) of what this test started, stopped by pid at the end


def nurvo(*args, timeout=30):
    done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                          timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def status():
    code, out, _ = nurvo("status", "--json")
    return json.loads(out) if code == 0 else None


# Libraries of the window and the media layer, which the command line must not load.
HEAVY_LIBRARIES = ("libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libavcodec",
                   "libavformat", "libswscale", "libx264", "libpulse")


def loaded_by_command_line(*args):
    """Runs `nurvo ARGS` with the dynamic loader's file log (every shared object it loads, at
    start and later); its exit code, standard output and the names of the loaded objects."""
    prefix = os.path.join(work, "loader")
    done = subprocess.run([PROGRAM, *args], env={**env, "LD_DEBUG": "files",
                                                 "LD_DEBUG_OUTPUT": prefix},
                          capture_output=True, text=True, timeout=30)
    names = set()
    for name in os.listdir(work):
        if name.startswith("loader."):
            with open(os.path.join(work, name)) as log:
                names |= set(re.findall(r"file=(\S+) \[\d+\];\s+(?:needed|dynamically)", log.read()))
            os.remove(os.path.join(work, name))
    return done.returncode, done.stdout, sorted(os.path.basename(n) for n in names)


def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return {os.path.basename(line.split()[-1]) for line in maps if ".so" in line}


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


def tone_hz(path):
    """The frequency of the clip's tone, decoded by ffmpeg: 48 kHz over the mean distance
    between rising crossings of the middle half (a margin around zero, and a gap or glitch
    falls in the outer quarters)."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0",
                          "-ac", "1", "-ar", "48000", "-f", "s16le", "-"],
                         capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[:len(raw) // 2 * 2])
    rising, low = [], False
    for index, value in enumerate(samples):
        if value < -1000:
            low = True
        elif value > 1000 and low:
            rising.append(index)
            low = False
    periods = sorted(b - a for a, b in zip(rising, rising[1:]))
    middle = periods[len(periods) // 4: len(periods) * 3 // 4]
    return 48000 * len(middle) / sum(middle) if middle else 0.0


def packet_rates(path):
    """{codec type: packets per second of that stream}, counted by ffprobe."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_entries",
                            "stream=codec_type,nb_read_packets,duration", "-of", "json", path],
                           capture_output=True, text=True)
    return {st["codec_type"]: int(st["nb_read_packets"]) / max(float(st.get("duration", 0)), 1e-9)
            for st in json.loads(probe.stdout or "{}").get("streams", [])}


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
    hz = tone_hz(path)
    check(abs(hz - 440) <= 5, f"{label}: the tone decodes at 440 Hz ({hz:.1f} Hz)")
    # 30 fps, and 48 kHz AAC frames of 1024 samples: 46.875 a second.
    rates = packet_rates(path)
    check(27 <= rates.get("video", 0) <= 33 and 42.2 <= rates.get("audio", 0) <= 51.6,
          f"{label}: about 30 video and 46.9 audio packets a second ({rates})")


def change_settings(changes):
    """Settings apply of the settings in force with `changes` ({(section, key): value}); the
    answer."""
    return program_pipe.change_settings(runtime, changes)


def log_text():
    try:
        with open(os.path.join(data_dir, "logs", "nurvo.log"), encoding="utf-8") as log:
            return log.read()
    except OSError:
        return ""


def probe_video(path):
    """(codec names sorted, video width, video height, ffprobe's errors, full decode's errors)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                           capture_output=True, text=True)
    streams = json.loads(probe.stdout or "{}").get("streams", [])
    video = [s for s in streams if s.get("codec_type") == "video"][:1] or [{}]
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f",
                             "null", "-"], capture_output=True, text=True)
    return (sorted(s.get("codec_name", "") for s in streams), video[0].get("width"),
            video[0].get("height"), probe.stderr.strip(), decode.stderr.strip()[:300])


def window_size(window_id):
    size = subprocess.run(["xdotool", "getwindowgeometry", window_id], env=env, capture_output=True,
                          text=True).stdout
    found = re.search(r"Geometry: (\d+)x(\d+)", size)
    return (int(found.group(1)), int(found.group(2))) if found else None


def session_across_restart(window_id):
    """A session recording across a capture restart. With video.resolution native the output
    takes the window's size, fixed for one capture run: a window resized while the session runs
    reaches the file only through a restart, which a capture key's change makes on the same
    target. The session goes on in a second part at the new size."""
    answer = change_settings({("video", "resolution"): "native",
                              ("games", "stop_after_seconds"): 2})
    check(answer.get("kind") == "settings", f"set_settings to native answers ({answer.get('kind')})")
    code, out, err = nurvo("record")
    check(code == 0, f"nurvo record starts a session ({out.strip()} {err.strip()})")
    opened = wait_for(lambda: re.search(r"full-session recording started: (.*\.mp4)\n",
                                        log_text()), 15)
    check(bool(opened), "the session file opens")
    first_part = opened.group(1) if opened else ""
    time.sleep(2)
    # The encoder takes even sizes: an odd side loses its last pixel row or column.
    first_size = tuple(side & ~1 for side in window_size(window_id) or (0, 0))
    subprocess.run(["xdotool", "windowsize", "--sync", window_id, "960", "540"], env=env, timeout=30)
    check(window_size(window_id) == (960, 540),
          f"the game window is now 960x540 ({window_size(window_id)})")
    time.sleep(1)
    stops_before = log_text().count("davive::pipeline: capture stopped")
    answer = change_settings({("video", "bitrate_kbps"): 4500})
    check(answer.get("kind") == "settings", f"set_settings of the bitrate answers ({answer.get('kind')})")
    check(wait_for(lambda: log_text().count("davive::pipeline: capture stopped") == stops_before + 1,
                   5), "the change restarted capture")
    second_part = f"{os.path.splitext(first_part)[0]} (part 2).mp4"
    check(bool(wait_for(lambda: f"full-session recording started: {second_part}\n" in log_text(),
                        15)), f"the session goes on in {os.path.basename(second_part)}")
    check("capture target changed" not in log_text(), "the restart kept the window target")
    state = status() or {}
    check(state.get("state") == "recording" and state.get("video") == "960\u00d7540",
          f"the session outlived the restart, at the new size ({state.get('state')}, "
          f"{state.get('video')})")
    check(wait_for(lambda: ((status() or {}).get("recording_seconds") or 0) >= 3, 10),
          "the session runs on")
    code, out, err = nurvo("record")
    saved = json.loads(out) if out.strip().startswith("{") else {}
    check(code == 0 and saved.get("kind") == "recording" and
          (saved.get("clip") or {}).get("path") == second_part,
          f"nurvo record stops it, saving the second part ({out.strip()[:200]} {err.strip()})")
    check(log_text().count("full-session recording requested") == 1,
          "one session throughout: requested once")
    for path, (width, height) in ((first_part, first_size), (second_part, (960, 540))):
        kinds, got_width, got_height, probe_errors, decode_errors = probe_video(path)
        label = os.path.basename(path)
        check(kinds == ["aac", "h264"] and not probe_errors,
              f"{label}: ffprobe finds H.264 and AAC ({kinds} {probe_errors})")
        check((got_width, got_height) == (width, height),
              f"{label}: {width}x{height} ({got_width}x{got_height})")
        check(decode_errors == "", f"{label}: decodes whole without error {decode_errors}")


def log_time(line):
    """The time of a log line, in seconds."""
    return time.mktime(time.strptime(line[:19], "%Y-%m-%dT%H:%M:%S")) + float(line[19:23])


def thread_names(pid):
    names = []
    tasks = os.path.join("/proc", str(pid), "task")
    for task in os.listdir(tasks):
        try:
            with open(os.path.join(tasks, task, "comm")) as comm:
                names.append(comm.read().strip())
        except OSError:
            pass  # the thread ended meanwhile
    return names


def game_ends(game, recorder_pid):
    """The game killed: after the grace of games.stop_after_seconds (2 s) capture stops, the
    buffer is emptied and the pump thread is gone."""
    check("davive-pump" in thread_names(recorder_pid), "while capturing, davive-pump runs")
    game.kill()
    game.wait()
    check(bool(wait_for(lambda: "no game: stopping capture (idle)" in log_text(), 15)),
          "killing the game: 'no game: stopping capture (idle)'")
    times = {key: log_time(line) for line in log_text().splitlines()
             for key in ("game closed", "no game: stopping capture") if key in line}
    grace = times.get("no game: stopping capture", 0) - times.get("game closed", 0)
    # Passes come every 2 s, so the stop falls on the first pass 2 s or more after the close.
    check(2 <= grace <= 8, f"capture stopped {grace:.1f} s after the game closed (grace 2 s)")
    state = wait_for(lambda: (lambda s: s if s.get("state") == "idle" and s.get("buffer_bytes") == 0
                              and s.get("buffered_seconds") == 0 else None)(status() or {}), 5)
    state = state or status() or {}
    check(state.get("state") == "idle" and state.get("buffer_bytes") == 0,
          f"the buffer is empty and the state idle ({state.get('buffer_bytes')} bytes, "
          f"{state.get('buffered_seconds')} s, {state.get('state')})")
    names = wait_for(lambda: (lambda n: n if "davive-pump" not in n else None)(
        thread_names(recorder_pid)), 5) or thread_names(recorder_pid)
    check("davive-pump" not in names, f"no davive-pump thread is left ({sorted(set(names))})")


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
sound = PrivateSound(SOURCE, os.path.join(work, "pulse"), seconds=120)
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
    sound.start(env, start)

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
    # The command line loads none of the window's or the media layer's libraries, which the
    # recorder it talks to has loaded (the same names found in its process).
    code_status, out, loaded = loaded_by_command_line("status", "--json")
    heavy = sorted(n for n in loaded if n.startswith(HEAVY_LIBRARIES))
    check(code_status == 0 and out.strip().startswith("{") and bool(loaded) and not heavy,
          f"status answers and loads {len(loaded)} shared objects, none of the window's or the "
          f"media layer's ({heavy or loaded})")
    recorder_heavy = sorted(n for n in mapped_libraries(recorder.pid) if n.startswith(HEAVY_LIBRARIES))
    check(any(n.startswith("libgtk") for n in recorder_heavy) and
          any(n.startswith("libwebkit") for n in recorder_heavy),
          f"the recorder has them loaded ({recorder_heavy[:6]})")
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
    buffering = time.monotonic()
    log = log_text()
    check("game detected: Counter-Strike 2 (KnownForeground)" in log,
          "the log holds 'game detected: Counter-Strike 2 (KnownForeground)'")
    starting = f"starting capture (window 0x{int(window_id, 0):X})"
    check(starting in log, f"the log holds '{starting}', the game's window")
    check("davive::pipeline: video: " in log and "davive::pipeline: audio: " in log,
          "the log holds the 'video: ' and 'audio: ' lines")
    # With keyframes a second apart, 4 s in the buffer are at least 4 segments.
    filled = wait_for(lambda: (lambda s: s if s.get("buffered_seconds", 0) >= 4 else None)(
        status() or {}), 6)
    waited = time.monotonic() - buffering
    check(bool(filled) and filled.get("video") and filled.get("audio_tracks") == 1,
          f"{waited:.1f} s after buffering began the buffer holds "
          f"{(filled or {}).get('buffered_seconds')} s with both formats ({(filled or {}).get('video')})")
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

    session_across_restart(window_id)
    game_ends(game, recorder.pid)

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
    sound.stop()
    if failures and os.path.exists(os.path.join(data_dir, "logs", "nurvo.log")):
        print("---- nurvo.log ----")
        print(open(os.path.join(data_dir, "logs", "nurvo.log")).read()[-6000:])
    shutil.rmtree(work, ignore_errors=True)
print("end to end: " + ("passed" if code == 0 else f"{len(failures)} failed"))
sys.exit(code)
