"""The re-encode worker as the recorder starts it (nurvo-export, handing a compact job to
nurvo-reencode), with a data folder of its own: libx264's lines reach the worker's log file and
none reaches standard error, which carries nothing at all.

Usage: reencode_log.py PROGRAM
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None


class ReencodeLog(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="nurvo-reencode-log-")
        self.dir = pathlib.Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def test_libx264_lines_go_to_the_log_not_to_standard_error(self):
        source = self.dir / "source.mp4"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=60", "-t", "4", "-c:v", "libx264", "-preset",
                        "ultrafast", "-b:v", "8M", str(source)], check=True)
        job = {"input": str(source), "output": str(self.dir / "out.mp4"), "start_ms": 0,
               "end_ms": None, "mode": "compact", "max_bytes": 500000}
        data_home = self.dir / "data"
        env = dict(os.environ, XDG_DATA_HOME=str(data_home))
        run = subprocess.run([PROGRAM, "export", json.dumps(job)], stdin=subprocess.DEVNULL,
                             capture_output=True, env=env, timeout=120)
        events = [json.loads(line) for line in run.stdout.decode().splitlines()]
        self.assertEqual(run.returncode, 0, events)
        self.assertTrue(events[-1]["done"]["reencoded"], events[-1])

        self.assertEqual(run.stderr.decode(errors="replace"), "")
        logs = list(data_home.glob("*/logs/export.log"))
        self.assertEqual(len(logs), 1, sorted(str(p) for p in data_home.rglob("*")))
        lines = logs[0].read_text(encoding="utf-8").splitlines()
        x264 = [line for line in lines if "[libx264 @" in line]
        self.assertTrue(any("kb/s:" in line for line in x264), lines)
        self.assertTrue(all(" DEBUG " in line or "DEBUG" in line.split("[libx264")[0]
                            for line in x264), x264)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
