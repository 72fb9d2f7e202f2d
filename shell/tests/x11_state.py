"""Window state read straight from the X server over one connection (libX11 through ctypes), for
checks that must see a window between two quick changes: starting a tool such as xdotool for
every look takes long enough on a loaded machine to miss a state that lasts a fraction of a
second."""
import ctypes
import ctypes.util

X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XCloseDisplay.argtypes = [ctypes.c_void_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
X.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
X.XFree.argtypes = [ctypes.c_void_p]
X.XSetErrorHandler.restype = ctypes.c_void_p
X.XSetErrorHandler.argtypes = [ctypes.c_void_p]

IS_VIEWABLE = 2


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


X.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                   ctypes.POINTER(WindowAttributes)]

# A window can go away between listing and reading it: Xlib's default handler would end the
# process over that BadWindow, so errors are ignored (the read then reports nothing).
_IGNORE_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


class XState:
    def __init__(self, display_name):
        self.display = X.XOpenDisplay(display_name.encode())
        if not self.display:
            raise OSError(f"cannot open the X display {display_name}")
        X.XSetErrorHandler(ctypes.cast(_IGNORE_ERRORS, ctypes.c_void_p))

    def close(self):
        if self.display:
            X.XCloseDisplay(self.display)
            self.display = None

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not X.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            X.XFree(children)
        return found

    def _name(self, window):
        name = ctypes.c_char_p()
        if not X.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return None
        text = name.value.decode("utf-8", "replace")
        X.XFree(name)
        return text

    def windows_titled(self, title):
        """Every window (top level, or a client inside a window manager's frame) whose WM_NAME is
        `title`, as decimal ids (as xdotool prints them)."""
        found, pending = [], self._children(X.XDefaultRootWindow(self.display))
        while pending:
            window = pending.pop()
            if self._name(window) == title:
                found.append(str(window))
            pending.extend(self._children(window))
        return found

    def mapped(self, window):
        """Whether the window and all its ancestors are mapped (xwininfo's "IsViewable")."""
        attributes = WindowAttributes()
        if not X.XGetWindowAttributes(self.display, int(window, 0), ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE
