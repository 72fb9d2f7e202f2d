#!/usr/bin/env python3
"""The loopback media listener as outside peers see it: curl and Python's http.client against
media_listener_host on a temporary clips folder, raw sockets for the limits, strace for the files
it opens. Usage: listener_test.py MEDIA_LISTENER_HOST"""

import http.client
import os
import random
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HOST_PROGRAM = None
ORIGIN = "app://localhost"


class Host:
    """media_listener_host on `folder`, stopped by closing its standard input."""

    def __init__(self, folder, timeouts=None, prefix=()):
        args = list(prefix) + [HOST_PROGRAM, folder] + [str(t) for t in (timeouts or ())]
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.log)
        line = self.process.stdout.readline().decode().split()
        if len(line) != 2:
            raise RuntimeError("the host did not start")
        self.port = int(line[0])
        self.token = line[1]

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{self.token}{path}"

    def stop(self):
        self.process.stdin.close()
        rest = self.process.stdout.read().decode()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        self.log.seek(0)
        log = self.log.read().decode(errors="replace")
        self.log.close()
        return rest, log


def curl(*args):
    """curl's exit code, response head and body."""
    with tempfile.TemporaryDirectory() as scratch:
        head_file = os.path.join(scratch, "head")
        body_file = os.path.join(scratch, "body")
        done = subprocess.run(["curl", "-s", "-D", head_file, "-o", body_file, *args],
                              capture_output=True, timeout=30)
        head = body = b""
        if os.path.exists(head_file):
            with open(head_file, "rb") as f:
                head = f.read()
        if os.path.exists(body_file):
            with open(body_file, "rb") as f:
                body = f.read()
        return done.returncode, head.decode(), body


def status_and_fields(head):
    lines = [line for line in head.split("\r\n") if line]
    status = int(lines[0].split()[1])
    fields = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]
    return status, fields


def field(fields, name):
    values = [value for key, value in fields if key.lower() == name]
    return values[0] if values else None


def pattern(size, seed):
    return bytes((i * 7 + seed) % 251 for i in range(size))


class ListenerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.root = cls.scratch.name
        cls.clips = os.path.join(cls.root, "clips")
        os.makedirs(os.path.join(cls.clips, "thumbs"))
        cls.small = pattern(1000, 3)
        with open(os.path.join(cls.clips, "k1.mp4"), "wb") as f:
            f.write(cls.small)
        cls.big = random.Random(7).randbytes(18 * 1024 * 1024 + 123)
        with open(os.path.join(cls.clips, "big.mp4"), "wb") as f:
            f.write(cls.big)
        with open(os.path.join(cls.root, "s.mp4"), "wb") as f:
            f.write(b"sentinel")
        with open(os.path.join(cls.clips, "thumbs", "00ff00ff00ff00ff.jpg"), "wb") as f:
            f.write(b"\xff\xd8\xffjpeg")
        cls.host = Host(cls.clips)

    @classmethod
    def tearDownClass(cls):
        rest, _ = cls.host.stop()
        assert "stopped" in rest
        cls.scratch.cleanup()

    def test_curl_ranges_on_the_small_clip(self):
        for option, first, last, in (("0-99", 0, 99), ("100-", 100, 999), ("-500", 500, 999)):
            code, head, body = curl("-r", option, self.host.url("/clip/k1.mp4"))
            self.assertEqual(code, 0)
            status, fields = status_and_fields(head)
            self.assertEqual(status, 206, option)
            self.assertEqual(body, self.small[first:last + 1], option)
            self.assertEqual(field(fields, "content-range"), f"bytes {first}-{last}/1000")
            self.assertEqual(field(fields, "content-length"), str(last - first + 1))
            self.assertEqual(field(fields, "access-control-allow-origin"), ORIGIN)

    def test_a_large_clip_without_a_range_comes_whole(self):
        code, head, body = curl(self.host.url("/clip/big.mp4"))
        status, fields = status_and_fields(head)
        self.assertEqual((code, status), (0, 200))
        self.assertEqual(field(fields, "content-length"), str(len(self.big)))
        self.assertIsNone(field(fields, "content-range"))
        self.assertTrue(body == self.big)

    def test_head_gives_the_get_fields_and_the_connection_goes_on(self):
        code, get_head, _ = curl(self.host.url("/clip/k1.mp4"))
        # curl -I writes the head where the body would go; http.client below shows no body.
        code, head_head, _ = curl("-I", self.host.url("/clip/k1.mp4"))
        self.assertEqual(code, 0)
        self.assertEqual(status_and_fields(head_head), status_and_fields(get_head))
        connection = http.client.HTTPConnection("127.0.0.1", self.host.port, timeout=10)
        connection.request("HEAD", f"/{self.host.token}/clip/k1.mp4")
        answer = connection.getresponse()
        self.assertEqual((answer.status, answer.read()), (200, b""))
        self.assertEqual(answer.getheader("content-length"), "1000")
        connection.request("GET", f"/{self.host.token}/clip/k1.mp4", headers={"Range": "bytes=1-2"})
        answer = connection.getresponse()
        self.assertEqual((answer.status, answer.read()), (206, self.small[1:3]))
        connection.close()

    def test_methods_tokens_and_hosts(self):
        cases = [
            (["-X", "OPTIONS", self.host.url("/clip/k1.mp4")], 204),
            (["-X", "POST", self.host.url("/clip/k1.mp4")], 405),
            ([f"http://127.0.0.1:{self.host.port}/{'0' * 32}/clip/k1.mp4"], 404),
            ([self.host.url("/thumb/00ff00ff00ff00ff")], 404),
            (["-H", f"Host: localhost:{self.host.port}", self.host.url("/clip/k1.mp4")], 421),
            (["-H", "Host: evil.example", self.host.url("/clip/k1.mp4")], 421),
            (["--data-binary", "x", self.host.url("/clip/k1.mp4")], 400),
        ]
        for args, expected in cases:
            code, head, body = curl(*args)
            status, fields = status_and_fields(head)
            self.assertEqual(status, expected, args)
            self.assertEqual(field(fields, "access-control-allow-origin"), ORIGIN)
            if expected == 204:
                self.assertIsNone(field(fields, "content-length"))
                self.assertEqual(field(fields, "access-control-allow-methods"), "GET, HEAD, OPTIONS")
            else:
                self.assertEqual(field(fields, "content-length"), str(len(body)))
            if expected == 405:
                self.assertEqual(field(fields, "allow"), "GET, HEAD, OPTIONS")

    def test_a_large_head_and_a_body_end_the_connection(self):
        for request in (
            f"GET /{self.host.token}/clip/k1.mp4 HTTP/1.1\r\nHost: 127.0.0.1:{self.host.port}\r\n"
            f"X-Pad: {'a' * 17 * 1024}\r\n\r\n",
            f"GET /{self.host.token}/clip/k1.mp4 HTTP/1.1\r\nHost: 127.0.0.1:{self.host.port}\r\n"
            "Content-Length: 5\r\n\r\nhello",
        ):
            with socket.create_connection(("127.0.0.1", self.host.port), timeout=10) as s:
                s.sendall(request.encode())
                received = b""
                while chunk := s.recv(65536):
                    received += chunk
                status = int(received.split(b" ", 2)[1])
                self.assertEqual(status, 431 if "X-Pad" in request else 400)
                self.assertIn(b"connection: close", received)

    def test_random_ranges_on_one_connection(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.host.port, timeout=30)
        chooser = random.Random(2024)
        size = len(self.big)
        for _ in range(300):
            first = chooser.randrange(size)
            form = chooser.randrange(3)
            if form == 0:
                value, last = f"bytes={first}-", size - 1
            elif form == 1:
                end = chooser.randrange(first, min(size, first + 6 * 1024 * 1024))
                value, last = f"bytes={first}-{end}", end
            else:
                count = chooser.randrange(1, size + 10)
                first = max(0, size - count)
                value, last = f"bytes=-{count}", size - 1
            last = min(last, first + 4 * 1024 * 1024 - 1)
            connection.request("GET", f"/{self.host.token}/clip/big.mp4", headers={"Range": value})
            answer = connection.getresponse()
            body = answer.read()
            self.assertEqual(answer.status, 206, value)
            self.assertEqual(answer.getheader("content-range"), f"bytes {first}-{last}/{size}", value)
            self.assertEqual(int(answer.getheader("content-length")), len(body))
            self.assertLessEqual(len(body), 4 * 1024 * 1024)
            self.assertTrue(body == self.big[first:last + 1], value)
        connection.close()


class LimitsTest(unittest.TestCase):
    """Short time limits, so that silent peers are seen to be dropped."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        with open(os.path.join(self.scratch.name, "k1.mp4"), "wb") as f:
            f.write(pattern(1000, 3))
        self.host = Host(self.scratch.name, timeouts=(1500, 20000))

    def tearDown(self):
        self.host.stop()
        self.scratch.cleanup()

    def request(self, s):
        s.sendall(f"GET /{self.host.token}/clip/k1.mp4 HTTP/1.1\r\n"
                  f"Host: 127.0.0.1:{self.host.port}\r\n\r\n".encode())
        received = b""
        while b"\r\n\r\n" not in received or len(received) < received.index(b"\r\n\r\n") + 4 + 1000:
            chunk = s.recv(65536)
            if not chunk:
                break
            received += chunk
        return received

    def test_a_silent_client_is_closed(self):
        with socket.create_connection(("127.0.0.1", self.host.port), timeout=10) as s:
            start = time.monotonic()
            self.assertEqual(s.recv(1), b"")
            self.assertLess(time.monotonic() - start, 8)
            self.assertGreater(time.monotonic() - start, 1.0)

    def test_a_seventeenth_connection_is_closed_at_once(self):
        held = [socket.create_connection(("127.0.0.1", self.host.port), timeout=10) for _ in range(16)]
        try:
            for s in held:
                self.assertTrue(self.request(s).startswith(b"HTTP/1.1 200"))
            # The seventeenth with the secret finds no place among the window's connections.
            with socket.create_connection(("127.0.0.1", self.host.port), timeout=10) as extra:
                start = time.monotonic()
                self.assertEqual(self.request(extra), b"")
                self.assertLess(time.monotonic() - start, 1.0)
            # One that says nothing is any program's: it has the short time for its head.
            with socket.create_connection(("127.0.0.1", self.host.port), timeout=10) as silent:
                start = time.monotonic()
                self.assertEqual(silent.recv(1), b"")
                self.assertLess(time.monotonic() - start, 8)
            held.pop().close()
            time.sleep(0.3)
            with socket.create_connection(("127.0.0.1", self.host.port), timeout=10) as again:
                self.assertTrue(self.request(again).startswith(b"HTTP/1.1 200"))
        finally:
            for s in held:
                s.close()


class CrowdTest(unittest.TestCase):
    """Local programs without the secret crowding the listener, at its real time limits: the
    window's requests are still served at once."""

    RESEND_SECONDS = 20
    RUN_SECONDS = 25  # the first requests and one round of re-sending

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.clip = pattern(1000, 3)
        with open(os.path.join(self.scratch.name, "k1.mp4"), "wb") as f:
            f.write(self.clip)
        self.host = Host(self.scratch.name)
        self.sockets = []

    def tearDown(self):
        for s in self.sockets:
            s.close()
        self.host.stop()
        self.scratch.cleanup()

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.host.port), timeout=10)
        self.sockets.append(s)
        return s

    def send_without_secret(self, s):
        """A request with a wrong secret; False when the connection is gone."""
        try:
            s.sendall(f"GET /{'0' * 32}/clip/k1.mp4 HTTP/1.1\r\n"
                      f"Host: 127.0.0.1:{self.host.port}\r\n\r\n".encode())
            return True
        except OSError:
            return False

    def read_to_end(self, s):
        received = b""
        try:
            while chunk := s.recv(65536):
                received += chunk
        except OSError:
            pass
        return received

    def test_connections_without_the_secret_never_hold_the_window_out(self):
        crowd = [self.connect() for _ in range(16)]
        for s in crowd:
            self.assertTrue(self.send_without_secret(s))
        # Each is refused and closed, not kept alive for its next request.
        for s in crowd:
            answer = self.read_to_end(s)
            self.assertTrue(answer.startswith(b"HTTP/1.1 404"), answer[:40])
            self.assertIn(b"connection: close", answer)
        silent = [self.connect() for _ in range(16)]  # open, never a byte
        begun = time.monotonic()
        next_round = begun + self.RESEND_SECONDS
        slowest = 0.0
        served = 0
        while time.monotonic() - begun < self.RUN_SECONDS:
            if time.monotonic() >= next_round:
                # The crowd comes back: on its old connections if they lived, else on new ones.
                for i, s in enumerate(crowd):
                    if not self.send_without_secret(s) or not self.read_to_end(s):
                        crowd[i] = self.connect()
                        self.assertTrue(self.send_without_secret(crowd[i]))
                next_round += self.RESEND_SECONDS
            start = time.monotonic()
            connection = http.client.HTTPConnection("127.0.0.1", self.host.port, timeout=10)
            connection.request("GET", f"/{self.host.token}/clip/k1.mp4")
            answer = connection.getresponse()
            body = answer.read()
            connection.close()
            took = time.monotonic() - start
            self.assertEqual((answer.status, body), (200, self.clip))
            slowest = max(slowest, took)
            served += 1
            time.sleep(0.5)
        print(f"\n{served} requests with the secret among {len(crowd)} refused and "
              f"{len(silent)} silent connections; slowest {slowest * 1000:.0f} ms", file=sys.stderr)
        self.assertLess(slowest, 1.0)


class ConfinementTest(unittest.TestCase):
    """Clip ids sent raw (curl --path-as-is) while strace lists every file the host opens."""

    def test_no_file_outside_the_clips_folder_is_opened(self):
        with tempfile.TemporaryDirectory() as root:
            clips = os.path.join(root, "clips")
            os.makedirs(os.path.join(clips, "d.mp4"))
            with open(os.path.join(root, "s.mp4"), "wb") as f:
                f.write(b"sentinel")
            for name in (".h.mp4", "s.txt", "x.mp4"):
                with open(os.path.join(clips, name), "wb") as f:
                    f.write(b"x")
            os.mkfifo(os.path.join(clips, "f.mp4"))
            trace = os.path.join(root, "trace")
            host = Host(clips, prefix=("strace", "-f", "-qq", "-e", "trace=openat,open", "-o", trace))
            long_name = "a" * 252 + ".mp4"
            cases = {
                "../s.mp4": 404, "..%2Fs.mp4": 404, "%2E%2E%2Fs.mp4": 404, "..%5Cs.mp4": 404,
                "C%3A%5Cs.mp4": 404, "a.mp4%3Aads": 404, "%2Fetc%2Fs.mp4": 404, ".h.mp4": 404,
                "a%00b.mp4": 404, "": 404, "s.txt": 404, "s.mp4.": 404, long_name: 404,
                "X.MP4": 404, "d.mp4": 404, "f.mp4": 404, "x.mp4": 200,
            }
            try:
                for id_text, expected in cases.items():
                    start = time.monotonic()
                    code, head, body = curl("--path-as-is", "-m", "10", host.url("/clip/" + id_text))
                    self.assertEqual(code, 0, id_text)
                    self.assertEqual(status_and_fields(head)[0], expected, id_text)
                    self.assertLess(time.monotonic() - start, 5, id_text)
            finally:
                host.stop()
            opened = []
            for line in open(trace, encoding="utf-8", errors="replace"):
                if "open" in line and ".mp4" in line:
                    opened.append(line.split('"')[1])
            for path in opened:
                self.assertEqual(os.path.dirname(path), clips, path)
            self.assertIn(os.path.join(clips, "x.mp4"), opened)

if __name__ == "__main__":
    HOST_PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
