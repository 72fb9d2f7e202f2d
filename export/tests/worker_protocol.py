"""The export worker driven as its parent drives it: `nurvo export JOB` over pipes, its lines read
with Python's json module and nothing of the program's own code.

Usage: worker_protocol.py PROGRAM MEDIA_FOLDER
"""
import json
import os
import pathlib
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None
MEDIA = None


def shortest_float32_text(value):
    """The shortest decimal text that reads back as the same 32-bit float."""
    target = struct.pack("<f", value)
    for digits in range(1, 10):
        text = f"{value:.{digits}g}"
        if struct.pack("<f", float(text)) == target:
            return text
    return repr(value)


_long_source = None
_long_source_folder = None  # removed when the interpreter exits


def long_source():
    """A 20 s source whose re-encode takes far longer than a control line's answer; made once."""
    global _long_source, _long_source_folder
    if _long_source is None:
        _long_source_folder = tempfile.TemporaryDirectory(prefix="nurvo-worker-protocol-")
        _long_source = pathlib.Path(_long_source_folder.name) / "long.mp4"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=60", "-t", "20", "-c:v", "libx264", "-preset",
                        "ultrafast", "-b:v", "8M", str(_long_source)], check=True)
    return _long_source


_sound_source = None


def sound_source():
    """A 40 s source whose picture and sound both start at 0 (60 fps, a 440 Hz tone in AAC at
    48 kHz), large enough that a compact export of a few seconds is re-encoded; made once."""
    global _sound_source
    if _sound_source is None:
        long_source()  # for its folder
        _sound_source = pathlib.Path(_long_source_folder.name) / "sound.mp4"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=60", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000", "-t", "40", "-ac", "2", "-c:v",
                        "libx264", "-preset", "ultrafast", "-g", "60", "-b:v", "8M", "-c:a", "aac",
                        "-b:a", "128k", str(_sound_source)], check=True)
    return _sound_source


def stream_times(path):
    """{codec_type: (start_time, duration)} of each stream, as ffprobe reads them."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_type,start_time,duration", "-of", "json", str(path)],
                           capture_output=True, text=True, check=True)
    return {s["codec_type"]: (float(s["start_time"]), float(s["duration"]))
            for s in json.loads(probe.stdout)["streams"]}


class Worker:
    def __init__(self, job):
        text = job if isinstance(job, str) else json.dumps(job)
        self.process = subprocess.Popen([PROGRAM, "export", text], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def send(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def read_line(self):
        line = self.process.stdout.readline()
        return json.loads(line) if line else None

    def read_control_line(self):
        """The next line that is not a progress report."""
        while (event := self.read_line()) is not None and "progress" in event:
            pass
        return event

    def finish(self, timeout=60):
        """The remaining lines and the exit status, after closing standard input."""
        if not self.process.stdin.closed:
            self.process.stdin.close()
        out = self.process.stdout.read()
        self.process.stdout.close()
        self.process.wait(timeout=timeout)
        return [json.loads(line) for line in out.decode().splitlines()], self.process.returncode


def check_line_texts(test, raw_lines):
    """Every line is compact JSON with one member; progress texts are float32-shortest."""
    for raw in raw_lines:
        event = json.loads(raw)
        test.assertEqual(len(event), 1, raw)
        test.assertNotIn(" ", raw.replace('" ', "").replace(' "', "").split('"detail"')[0], raw)
        if "progress" in event and event["progress"] is not None:
            text = raw[len('{"progress":'):-1]
            value = struct.unpack("<f", struct.pack("<f", float(text)))[0]
            expected = shortest_float32_text(value)
            if "." not in expected and "e" not in expected:
                expected += ".0"
            test.assertEqual(text, expected, raw)


class Protocol(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def job(self, **changes):
        job = {"input": str(MEDIA / "small.mp4"), "output": str(self.dir / "out.mp4"),
               "start_ms": 0, "end_ms": None, "mode": "full", "max_bytes": None}
        job.update(changes)
        return job

    def held_job(self):
        """A compact job of a long source paused from its start: the job holds at its next frame
        while the worker's control thread serves standard input."""
        worker = Worker(self.job(input=str(long_source()), mode="compact", max_bytes=8000000))
        worker.send("pause")
        self.assertEqual(worker.read_control_line(), {"paused": True})
        return worker

    def test_a_full_copy_reports_progress_then_done_with_status_0(self):
        worker = Worker(self.job(start_ms=500, end_ms=1500))
        out, _ = worker.process.communicate(timeout=60)
        raw = out.decode().splitlines()
        check_line_texts(self, raw)
        events = [json.loads(line) for line in raw]
        self.assertEqual(worker.process.returncode, 0)
        self.assertEqual(events[-1]["done"]["reencoded"], False)
        self.assertIsNone(events[-1]["done"]["detail"])
        self.assertIn('"detail":null', raw[-1])
        self.assertEqual(events[-1]["done"]["bytes"], (self.dir / "out.mp4").stat().st_size)
        self.assertEqual(events[-2], {"progress": 1.0})
        progress = [e["progress"] for e in events if "progress" in e]
        self.assertEqual(progress, sorted(progress))

    def test_statuses_of_a_bad_job_and_a_failed_export(self):
        cases = [
            ("{}", 2, "bad job: missing field `input`"),
            ('["a","b",0]', 2, "bad job: invalid length 3, expected struct Job with 6 elements"),
            (json.dumps(self.job(mode="Full")), 2, "bad job: unknown variant `Full`"),
            (json.dumps(self.job(start_ms=500, end_ms=599)), 1, "the selected range is too short"),
            (json.dumps(self.job(output=str(MEDIA / "small.mp4"))), 1,
             "the output file is the input file"),
        ]
        for text, status, message in cases:
            with self.subTest(text=text):
                events, code = Worker(text).finish()
                self.assertEqual(code, status)
                self.assertEqual(len(events), 1)
                self.assertTrue(events[0]["error"].startswith(message), events[0])
        self.assertFalse((self.dir / "out.mp4").exists(), "a failed export leaves no output")
        self.assertTrue((MEDIA / "small.mp4").exists())

    def test_a_failed_job_never_touches_an_existing_output(self):
        existing = self.dir / "out.mp4"
        mine = b"the user's own file\n" * 1000
        truncated = self.dir / "truncated.mp4"
        whole = (MEDIA / "small.mp4").read_bytes()
        truncated.write_bytes(whole[:len(whole) // 2])
        for mode in ("full", "compact"):
            for source in (self.dir / "missing.mp4", truncated):
                with self.subTest(mode=mode, input=source.name):
                    existing.write_bytes(mine)
                    events, code = Worker(self.job(input=str(source), mode=mode)).finish()
                    self.assertEqual(code, 1, events)
                    self.assertIn("error", events[-1])
                    self.assertEqual(existing.read_bytes(), mine)
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                                     ["out.mp4", "truncated.mp4"], "no temporary is left")

    def test_an_output_that_is_not_a_file_is_refused_and_kept(self):
        fifo = self.dir / "out.mp4"
        os.mkfifo(fifo)
        events, code = Worker(self.job()).finish()
        self.assertEqual((code, events), (1, [{"error": "the output is not a regular file"}]))
        self.assertTrue(fifo.is_fifo())
        self.assertEqual([p.name for p in self.dir.iterdir()], ["out.mp4"])

    def test_a_successful_job_replaces_an_existing_output(self):
        existing = self.dir / "out.mp4"
        for mode in ("full", "compact"):
            with self.subTest(mode=mode):
                existing.write_bytes(b"an older export\n" * 1000)
                events, code = Worker(self.job(mode=mode)).finish()
                self.assertEqual(code, 0, events)
                self.assertEqual(events[-1]["done"]["bytes"], existing.stat().st_size)
                probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                        "stream=codec_name", "-of", "csv=p=0", str(existing)],
                                       capture_output=True, text=True)
                self.assertEqual((probe.returncode, probe.stderr), (0, ""))
                self.assertIn("h264", probe.stdout.split())
                self.assertEqual([p.name for p in self.dir.iterdir()], ["out.mp4"])

    def test_pause_and_resume_lines(self):
        worker = self.held_job()
        worker.send("  pause \r")
        self.assertEqual(worker.read_control_line(), {"paused": True})
        worker.send("PAUSE")
        worker.send("pause")
        worker.send("pause")
        self.assertEqual(worker.read_control_line(), {"paused": True}, "PAUSE gives no line")
        self.assertEqual(worker.read_control_line(), {"paused": True})
        worker.send("resume")
        self.assertEqual(worker.read_control_line(), {"paused": False})
        self.assertIn("progress", worker.read_line(), "the job moves on")
        worker.process.kill()
        worker.finish()

    def test_the_end_of_input_while_paused_lets_a_re_encode_finish(self):
        source = self.dir / "source.mp4"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=60", "-t", "4", "-c:v", "libx264", "-preset",
                        "ultrafast", "-b:v", "8M", str(source)], check=True)
        worker = Worker(self.job(input=str(source), mode="compact", max_bytes=500000))
        worker.send("pause")
        lines = []
        while (event := worker.read_line()) != {"paused": True}:
            lines.append(event)
        # Held: the encode reports nothing past the stream copy's tenth while paused.
        time.sleep(1.0)
        worker.process.stdin.close()
        events, code = worker.finish()
        self.assertEqual(code, 0, events)
        self.assertTrue(events[-1]["done"]["reencoded"], events[-1])
        self.assertEqual(events[-1]["done"]["detail"], "640\u00d7360 \u00b7 30 fps")
        self.assertEqual(events[-2], {"progress": 1.0})

    def temporaries(self):
        return sorted(p.name for p in self.dir.iterdir())

    def wait_for_temporary(self, worker):
        """The worker's temporary beside the output, once it exists: "out.mp4.{pid}.partial"."""
        expected = f"out.mp4.{worker.process.pid}.partial"
        deadline = time.monotonic() + 10
        while expected not in self.temporaries() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.temporaries(), [expected])
        return expected

    def test_the_temporary_never_looks_like_a_clip_and_goes_when_the_parent_ends_the_worker(self):
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            with self.subTest(signal=name):
                worker = self.held_job()
                self.assertFalse(self.wait_for_temporary(worker).endswith(".mp4"))
                worker.process.send_signal(getattr(signal, name))
                worker.process.wait(timeout=10)
                self.assertEqual(worker.process.returncode, 128 + getattr(signal, name))
                self.assertEqual(self.temporaries(), [], "nothing is left beside the output")
                worker.finish()

    def test_a_signal_at_any_step_of_the_job_leaves_nothing_beside_the_output(self):
        # The signal lands as the temporary appears, then later each round, over the job's first
        # second: during the stream copy, as the copy is emptied for the re-encode, as the
        # decoder and the encoder's file are opened, once the job holds paused. A writer opening
        # the temporary as it is removed must not make the name again.
        signals = (signal.SIGHUP, signal.SIGTERM, signal.SIGINT)
        for round_number in range(12):
            sig = signals[round_number % len(signals)]
            delay = round_number * 0.075
            with self.subTest(round=round_number, signal=sig.name, delay=delay):
                worker = Worker(self.job(input=str(long_source()), mode="compact",
                                         max_bytes=8000000))
                worker.send("pause")
                expected = f"out.mp4.{worker.process.pid}.partial"
                deadline = time.monotonic() + 10
                while expected not in self.temporaries() and time.monotonic() < deadline:
                    time.sleep(0.001)
                self.assertIn(expected, self.temporaries())
                time.sleep(delay)
                worker.process.send_signal(sig)
                worker.process.wait(timeout=10)
                self.assertEqual(worker.process.returncode, 128 + sig)
                self.assertEqual(self.temporaries(), [], "nothing is left beside the output")
                worker.finish()

    def test_a_worker_whose_parent_has_gone_removes_its_temporary(self):
        worker = self.held_job()
        self.wait_for_temporary(worker)
        worker.process.stdout.close()  # the parent's end of the pipe: the parent has gone
        worker.process.wait(timeout=10)
        self.assertEqual(self.temporaries(), [])
        worker.process.stdin.close()

    def test_a_worker_killed_outright_leaves_only_a_temporary_its_parent_can_name(self):
        worker = self.held_job()
        name = self.wait_for_temporary(worker)
        worker.process.kill()
        worker.finish()
        self.assertEqual(self.temporaries(), [name], "out.mp4.{pid}.partial, never ….mp4")

    def test_a_range_past_the_end_and_a_file_cut_short_say_so(self):
        # Index first, media data last: cut short, the file keeps its index and loses samples.
        moov_first = self.dir / "moov-first.mp4"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", str(MEDIA / "small.mp4"),
                        "-c", "copy", "-movflags", "+faststart", str(moov_first)], check=True)
        truncated = self.dir / "truncated.mp4"
        whole = moov_first.read_bytes()
        moov_first.unlink()
        truncated.write_bytes(whole[:len(whole) - 1000])
        cases = [
            (self.job(start_ms=5000), "the selected range (5.000 s to the end) lies past the end "
             "of the clip, which is 2.000 s long"),
            (self.job(start_ms=2500, end_ms=3000, mode="compact"), "the selected range (2.500 s "
             "to 3.000 s) lies past the end of the clip, which is 2.000 s long"),
            (self.job(start_ms=1950), "the selected range is too short"),
        ]
        for mode in ("full", "compact"):
            cases.append((self.job(input=str(truncated), mode=mode),
                          "the clip file is cut short: it ends after "
                          f"{len(whole) - 1000} bytes, but its media data needs "))
        for job, message in cases:
            with self.subTest(job=job):
                events, code = Worker(job).finish()
                self.assertEqual(code, 1, events)
                self.assertEqual(len(events), 1, events)
                self.assertTrue(events[0]["error"].startswith(message), events[0])
                self.assertEqual(self.temporaries(), ["truncated.mp4"])

    def test_a_re_encoded_range_keeps_its_sound_from_the_first_picture_to_the_last(self):
        aac_frame = 1024 / 48000
        source = sound_source()
        # Both ranges start between two keyframes (one a second), so the decoding starts before
        # them.
        for start_ms, end_ms in ((3_300, 8_300), (2_500, 32_500)):
            with self.subTest(range=(start_ms, end_ms)):
                out = self.dir / "out.mp4"
                events, code = Worker(self.job(input=str(source), mode="compact",
                                               start_ms=start_ms, end_ms=end_ms,
                                               max_bytes=4_000_000)).finish(timeout=300)
                self.assertEqual(code, 0, events[-1:])
                self.assertTrue(events[-1]["done"]["reencoded"], events[-1])
                times = stream_times(out)
                video_start = times["video"][0]
                audio_start, audio_length = times["audio"]
                span = (end_ms - start_ms) / 1000
                self.assertLessEqual(abs(audio_start - video_start), aac_frame, times)
                self.assertLessEqual(abs(audio_length - span), aac_frame, times)

    def test_a_source_renamed_or_removed_while_the_job_runs_is_read_to_the_end(self):
        # The first progress line comes from the stream copy, the first reader of the source:
        # the source is open by then. The plan and the decoder come after it (and a second
        # encode, if one is needed), and read what the job opened, not the name.
        for mode in ("compact", "full"):
            for change in ("rename", "remove"):
                with self.subTest(mode=mode, change=change):
                    source = self.dir / "source.mp4"
                    shutil.copyfile(long_source(), source)
                    worker = Worker(self.job(input=str(source), mode=mode, max_bytes=4_000_000))
                    first = worker.read_line()
                    self.assertIn("progress", first or {}, first)
                    if change == "rename":
                        source.rename(self.dir / "renamed.mp4")
                    else:
                        source.unlink()
                    events, code = worker.finish(timeout=300)
                    self.assertEqual(code, 0, events[-1:])
                    self.assertEqual(events[-1]["done"]["reencoded"], mode == "compact")
                    out = self.dir / "out.mp4"
                    self.assertEqual(events[-1]["done"]["bytes"], out.stat().st_size)
                    decode = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", str(out),
                                             "-f", "null", "-"], capture_output=True, text=True)
                    self.assertEqual((decode.returncode, decode.stderr), (0, ""))
                    self.assertAlmostEqual(stream_times(out)["video"][1], 20.0, delta=0.1)
                    for left in self.dir.iterdir():
                        left.unlink()

    def test_a_source_that_cannot_be_opened_is_named(self):
        missing = self.dir / "gone.mp4"
        for mode in ("full", "compact"):
            with self.subTest(mode=mode):
                events, code = Worker(self.job(input=str(missing), mode=mode)).finish()
                self.assertEqual(code, 1, events)
                self.assertEqual(events, [{"error": f"cannot open {missing}: No such file or "
                                                   "directory (os error 2)"}])

    def test_closing_standard_output_ends_the_worker_within_2_s(self):
        worker = self.held_job()
        begun = time.monotonic()
        worker.process.stdout.close()
        try:
            worker.process.wait(timeout=2)
        finally:
            if worker.process.poll() is None:
                worker.process.kill()
                worker.process.wait()
        self.assertLess(time.monotonic() - begun, 2)
        worker.process.stdin.close()


if __name__ == "__main__":
    PROGRAM, MEDIA = sys.argv[1], pathlib.Path(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
