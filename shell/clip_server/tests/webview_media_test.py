"""Media in a real WebKitGTK window (media_view_host under WebKitWebDriver, on a private Xvfb with
openbox): a clip plays from the loopback listener and plays on after a seek past 16 MiB, the same
clip from the custom scheme does not play, a frame drawn from a crossorigin video is exported as a
JPEG, stored through the page command and shown from the scheme, and the page's policy admits the
listener for media only.

usage: webview_media_test.py MEDIA_VIEW_HOST
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "webview",
                                "tests"))
from webdriver_client import Session, free_port  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import thumb_key  # noqa: E402  (the independent key, written from the store's rule)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from checks import Checks, wait_for  # noqa: E402

check = Checks()
failures = check.failures

HOST = sys.argv[1]
started = []


def log_text(data):
    try:
        with open(os.path.join(data, "logs", "nurvo.log"), encoding="utf-8") as log:
            return log.read()
    except OSError:
        return ""


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, timeout=180)


# Plays `src` muted until currentTime gained a second after "playing"; answers how it went.
PLAY = """
const [src, crossOrigin, done] = arguments;
const v = document.createElement('video');
v.muted = true;
if (crossOrigin) v.crossOrigin = 'anonymous';
v.src = src;
document.body.append(v);
window.video = v;
let started = null;
v.addEventListener('playing', () => { if (started === null) started = performance.now(); });
v.play().catch(() => {});
const begun = performance.now();
const poll = () => {
  if (v.error) return done({error: v.error.code});
  if (started !== null && v.currentTime >= 1) {
    return done({seconds: (performance.now() - started) / 1000, duration: v.duration});
  }
  if (performance.now() - begun > 20000) {
    return done({timeout: true, time: v.currentTime, ready: v.readyState});
  }
  setTimeout(poll, 50);
};
poll();
"""

SEEK = """
const [fraction, done] = arguments;
const v = window.video;
v.addEventListener('seeked', () => {
  const from = v.currentTime;
  const at = performance.now();
  const frames = () => v.getVideoPlaybackQuality().totalVideoFrames;
  const framesAt = frames();
  const poll = () => {
    if (v.currentTime >= from + 1 && frames() > framesAt + 10) {
      const buffered = [];
      for (let i = 0; i < v.buffered.length; ++i) buffered.push([v.buffered.start(i), v.buffered.end(i)]);
      return done({from, seconds: (performance.now() - at) / 1000, frames: frames() - framesAt, buffered});
    }
    if (v.error) return done({error: v.error.code});
    if (performance.now() - at > 10000) return done({timeout: true, time: v.currentTime});
    setTimeout(poll, 50);
  };
  poll();
}, {once: true});
v.currentTime = v.duration * fraction;
"""

# Draws a frame of a crossorigin video, exports it as a JPEG, stores it and shows it.
THUMB = """
const [src, id, thumbBase, done] = arguments;
const v = document.createElement('video');
v.muted = true;
v.crossOrigin = 'anonymous';
v.preload = 'auto';
v.src = src;
v.addEventListener('error', () => done({error: v.error.code}));
v.addEventListener('loadeddata', () => { v.currentTime = 0.5; }, {once: true});
v.addEventListener('seeked', () => {
  const canvas = document.createElement('canvas');
  canvas.width = v.videoWidth;
  canvas.height = v.videoHeight;
  canvas.getContext('2d').drawImage(v, 0, 0);
  try {
    canvas.toBlob(async (blob) => {
      if (!blob) return done({blob: null});
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let key;
      try {
        key = await window.__NURVO_HOST__.invoke('save_thumb', bytes,
                                                 {'x-clip-id': encodeURIComponent(id)});
      } catch (error) {
        return done({rejected: String(error)});
      }
      const img = new Image();
      img.onload = () => done({key, width: img.naturalWidth, height: img.naturalHeight});
      img.onerror = () => done({key, image: 'failed'});
      img.src = thumbBase + encodeURIComponent(key) + '.jpg';
      document.body.append(img);
    }, 'image/jpeg');
  } catch (error) {
    done({tainted: String(error)});
  }
}, {once: true});
"""

FETCH = """
const [url, done] = arguments;
fetch(url).then(() => done({fetched: true}), (error) => {
  setTimeout(() => done({rejected: String(error), violations: window.violations}), 300);
});
"""


def mean_colour(jpeg):
    """The mean RGB of a JPEG as djpeg decodes it (binary PPM)."""
    ppm = subprocess.run(["djpeg", "-pnm", jpeg], capture_output=True, check=True).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    width, height = int(match.group(1)), int(match.group(2))
    pixels = ppm[match.end():]
    count = width * height
    return tuple(sum(pixels[channel::3]) / count for channel in range(3))


def scenario(port, work):
    data = os.path.join(work, "data")
    clips = os.path.join(work, "clips")
    os.makedirs(data)
    os.makedirs(clips)
    # 24 MiB: long enough that a seek near the end asks for bytes past 16 MiB.
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi", "-i",
           "sine=frequency=440:sample_rate=48000", "-t", "20", "-c:v", "libx264", "-preset",
           "ultrafast", "-pix_fmt", "yuv420p", "-b:v", "9600k", "-minrate", "9600k", "-maxrate",
           "9600k", "-bufsize", "2M", "-x264-params", "nal-hrd=cbr", "-c:a", "aac",
           "-movflags", "+faststart", os.path.join(clips, "long.mp4"))
    ffmpeg("-f", "lavfi", "-i", "color=c=0x3366cc:size=320x240:rate=30", "-t", "2", "-c:v",
           "libx264", "-pix_fmt", "yuv420p", os.path.join(clips, "solid.mp4"))
    size = os.path.getsize(os.path.join(clips, "long.mp4"))
    check(size > 20 * 1024 * 1024, f"the long clip has {size} bytes")

    session = Session(port, HOST, ["--automation", f"--data={data}", f"--clips={clips}"],
                      start_timeout=60, timeout=60, async_timeout=90)
    try:
        bases = session.run("return [window.__NURVO_HOST__.mediaBase, "
                            "window.__NURVO_HOST__.thumbBase];")
        media_base, thumb_base = bases
        listener = re.match(r"(http://127\.0\.0\.1:\d+)/[0-9a-f]{32}/clip/$", media_base or "")
        check(listener is not None, f"mediaBase is the listener's: {media_base}")
        check(thumb_base == "nurvo://localhost/thumb/", f"thumbBase: {thumb_base}")
        origin = listener.group(1) if listener else "?"

        played = session.run_async(PLAY, media_base + "long.mp4", True)
        if played.get("seconds", 99) > 5:
            # A machine busy with other tests can starve the decoder once: one more try.
            print(f"note: the first try took {played}", flush=True)
            session.run("window.video.remove();")
            played = session.run_async(PLAY, media_base + "long.mp4", True)
        check("seconds" in played and played["seconds"] <= 5,
              f"the clip plays from the listener: a second within 5 s ({played})")
        seeked = session.run_async(SEEK, 0.9)
        check("seconds" in seeked, f"after a seek to 90 % it plays on ({seeked})")
        def starts():
            return [int(first) for first in re.findall(
                r"media listener: GET /…/clip/long\.mp4 HTTP/1\.1 range bytes=(\d+)-",
                log_text(data))]
        check(wait_for(lambda: any(first > 16 * 1024 * 1024 for first in starts()), 10),
              f"a range past 16 MiB was asked for: {sorted(set(starts()))[-3:]}")

        scheme = session.run_async(PLAY, "nurvo://localhost/clip/long.mp4", False)
        check(scheme.get("error") == 4,
              f"the custom scheme does not play (MEDIA_ERR_SRC_NOT_SUPPORTED): {scheme}")

        thumb = session.run_async(THUMB, media_base + "solid.mp4", "solid.mp4", thumb_base)
        check("key" in thumb and thumb.get("width") == 320,
              f"a canvas frame is exported, stored and shown from the scheme: {thumb}")
        if "key" in thumb:
            stored = os.path.join(clips, "thumbs", thumb["key"] + ".jpg")
            info = os.stat(os.path.join(clips, "solid.mp4"))
            check(thumb["key"] == thumb_key.key(info.st_size, info.st_mtime_ns // 1_000_000),
                  "its key is the clip's size and time")
            colour = mean_colour(stored)
            check(all(abs(a - b) <= 12 for a, b in zip(colour, (0x33, 0x66, 0xCC))),
                  f"djpeg decodes it to the clip's colour: {colour}")
            check(re.search(r"scheme: /thumb/" + thumb["key"] +
                            r"\.jpg -> 200 image/jpeg max-age=31536000, immutable",
                            log_text(data)) is not None,
                  "the scheme served it as image/jpeg, immutable")

        fetched = session.run_async(FETCH, media_base + "long.mp4")
        violations = fetched.get("violations", [])
        connect = [v for v in violations if v["directive"] == "connect-src"]
        check("rejected" in fetched and connect,
              f"fetch of the listener is stopped by connect-src: {fetched}")
        if connect:
            policy = connect[0]["policy"]
            media = re.search(r"media-src ([^;]*)", policy)
            check(media is not None and origin in media.group(1).split(),
                  f"the policy's media-src names {origin}: {media.group(0) if media else policy}")
    finally:
        session.close()


def main():
    work = tempfile.mkdtemp(prefix="nurvo-media-webview-")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    global env
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(HOME=os.path.join(work, "home"), XDG_RUNTIME_DIR=runtime,
               XDG_CACHE_HOME=os.path.join(work, "cache"), NO_AT_BRIDGE="1", LC_ALL="C.UTF-8",
               GDK_BACKEND="x11", WEBKIT_DISABLE_COMPOSITING_MODE="1")
    code = 1
    try:
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp",
                                 "-noreset", "-screen", "0", "1920x1080x24"], pass_fds=(write_fd,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as numbers:
            env["DISPLAY"] = ":" + numbers.readline().strip()
        started.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        port = free_port()
        started.append(subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def ready():
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2) as a:
                    return json.load(a)["value"]["ready"]
            except OSError:
                return False

        if check(wait_for(ready, 10), "WebKitWebDriver answers"):
            scenario(port, work)
        code = 1 if failures else 0
    finally:
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if code == 0:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"kept {work} for a look", flush=True)
    return code


env = None
if __name__ == "__main__":
    sys.exit(main())
