"""X11 through ctypes (libX11 only, no Python binding needed): a thread that stamps every window
mapped at the top level as the X server reports it, and the window manager's close request
(WM_DELETE_WINDOW) sent to a window. Used by the window benchmarks to time a window's opening
the same way for every program."""
import ctypes
import os
import queue
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "tests"))
from x11_state import X, WindowAttributes  # noqa: E402  (libX11 as the window tests load it)

X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
X.XPending.argtypes = [ctypes.c_void_p]
X.XConnectionNumber.argtypes = [ctypes.c_void_p]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.c_void_p]
X.XFlush.argtypes = [ctypes.c_void_p]

MAP_NOTIFY = 19
CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class MapWatch:
    """Stamps (time.monotonic(), window, width) for each window mapped as a child of the root
    (with a reparenting window manager: the frames), in a thread of its own connection."""

    def __init__(self, display_name):
        self.display = X.XOpenDisplay(display_name.encode())
        if not self.display:
            raise OSError(f"cannot open the X display {display_name}")
        X.XSelectInput(self.display, X.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY_MASK)
        X.XFlush(self.display)
        self.events = queue.Queue()
        self.running = True
        self.thread = threading.Thread(target=self._run, name="x11-map-watch", daemon=True)
        self.thread.start()

    def _run(self):
        import select
        fd = X.XConnectionNumber(self.display)
        event = ctypes.create_string_buffer(192)
        attributes = WindowAttributes()
        while self.running:
            if X.XPending(self.display) == 0:
                select.select([fd], [], [], 0.2)
                continue
            X.XNextEvent(self.display, event)
            stamp = time.monotonic()
            if ctypes.c_int.from_buffer(event, 0).value != MAP_NOTIFY:
                continue
            window = ctypes.c_ulong.from_buffer(event, 40).value
            width = 0
            if X.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
                width = attributes.width
            self.events.put((stamp, window, width))

    def next_wide(self, after, min_width, timeout):
        """The stamp of the first window at least `min_width` wide mapped after `after`."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                stamp, _, width = self.events.get(timeout=left)
            except queue.Empty:
                return None
            if stamp >= after and width >= min_width:
                return stamp

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()

    def stop(self):
        self.running = False
        self.thread.join(2)
        X.XCloseDisplay(self.display)


def request_close(display_name, window):
    """Sends the window manager's close request (WM_DELETE_WINDOW) to a client window."""
    display = X.XOpenDisplay(display_name.encode())
    if not display:
        raise OSError(f"cannot open the X display {display_name}")
    try:
        event = ctypes.create_string_buffer(192)
        ctypes.c_int.from_buffer(event, 0).value = CLIENT_MESSAGE
        ctypes.c_int.from_buffer(event, 16).value = 1  # send_event
        ctypes.c_ulong.from_buffer(event, 32).value = window
        ctypes.c_ulong.from_buffer(event, 40).value = X.XInternAtom(display, b"WM_PROTOCOLS", 0)
        ctypes.c_int.from_buffer(event, 48).value = 32  # format
        ctypes.c_long.from_buffer(event, 56).value = X.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        ctypes.c_long.from_buffer(event, 64).value = 0  # CurrentTime
        X.XSendEvent(display, window, 0, 0, event)
        X.XFlush(display)
    finally:
        X.XCloseDisplay(display)
