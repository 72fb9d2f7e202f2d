"""A minimal W3C WebDriver client for WebKitWebDriver: one session, plain HTTP and JSON. Shared by
the tests that drive the program's web view."""

import json
import socket
import urllib.error
import urllib.request


class WebDriverError(RuntimeError):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    """One session of the web-view host `binary` started with `args`. `start_timeout` bounds
    starting it, `timeout` each call, `async_timeout` each asynchronous script."""

    def __init__(self, port, binary, args, start_timeout=30, timeout=20, async_timeout=60):
        self.base = f"http://127.0.0.1:{port}"
        self.id = None
        self.timeout = timeout
        self.async_timeout = async_timeout
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.id = self.call("POST", "/session", caps, timeout=start_timeout)["sessionId"]

    def call(self, method, path, body=None, timeout=None):
        if self.id is not None:
            path = f"/session/{self.id}{path}"
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout or self.timeout) as answer:
                return json.load(answer)["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode("utf-8", "replace")) from None

    def run(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """`script` ends by calling arguments[arguments.length - 1] with its result."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)},
                         timeout=self.async_timeout)

    def invoke(self, name, args=None):
        """The host object's invoke from the page: ["ok", value] or ["error", value]."""
        return self.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__NURVO_HOST__.invoke(arguments[0], arguments[1])"
            ".then((v) => done(['ok', v]), (e) => done(['error', e]));", name, args or {})

    def url(self):
        return self.call("GET", "/url")

    def close(self):
        try:
            self.call("DELETE", "")
        except (WebDriverError, OSError):
            pass
        self.id = None
