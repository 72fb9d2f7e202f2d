"""The WebKitGTK host driven by WebKitWebDriver on a private X server with a window manager
(Xvfb + openbox), checked with X tools (xprop, xwininfo, xdotool, ImageMagick's import) and the
host's log. Each scenario is one WebDriver session, which starts the tests' host program.

usage: webdriver_test.py TEST_HOST
"""
import hashlib
import os
import re
import signal
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from private_desktop import Desktop, wait_for  # noqa: E402
from x11_state import XState  # noqa: E402
from webdriver_client import Session, WebDriverError  # noqa: E402

HOST = sys.argv[1]
desktop = Desktop("nurvo-webdriver-", data_home="xdg-data")
env = desktop.env
work = desktop.work
check = desktop.check
tool = desktop.tool
mapped = desktop.mapped
net_state = desktop.net_state
geometry = desktop.geometry
pixel = desktop.pixel


def main_window():
    """The X id of the host's window (title "Nurvo", class webview_test_host), mapped or not."""
    ids = main_windows()
    return ids[-1] if ids else None


def main_windows():
    """Every X window titled "Nurvo". Starting a session, another short-lived one of that title
    can exist beside the session's (from another X client), which is never mapped."""
    return desktop.windows_titled("Nurvo")


def log_text(data):
    try:
        with open(os.path.join(data, "logs", "nurvo.log"), encoding="utf-8") as log:
            return log.read()
    except OSError:
        return ""


def host_pid(data):
    with open(os.path.join(data, "pid"), encoding="utf-8") as file:
        return int(file.read())


def end_session(session, data):
    """Ends the session and waits for its host to exit, so that the next scenario cannot take
    this host's window, still on the screen, for its own."""
    session.close()
    try:
        pid = host_pid(data)
    except (OSError, ValueError):
        return

    def gone():  # exited, or a zombie its parent (the driver) has not reaped yet
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True
    if not wait_for(gone, 10):
        os.kill(pid, signal.SIGKILL)
        wait_for(gone, 5)


def new_data(name, theme=None):
    data = os.path.join(work, name)
    os.makedirs(data)
    if theme is not None:
        with open(os.path.join(data, "window-theme"), "w", encoding="utf-8") as file:
            file.write(theme)
    return data


def start_session(port, args, hidden_for_a_while=True):
    """Starts a session on a thread of its own (WebKit answers only once the window is shown),
    watching the window meanwhile (it must be first seen unmapped when it stays hidden for a
    while): returns the session, the window and the seconds from its appearance to its mapping."""
    holder = {}

    def create():
        try:
            holder["session"] = Session(port, HOST, args)
        except (WebDriverError, OSError, KeyError) as error:
            holder["error"] = error

    # Looked at over one X connection: the window can be shown a fraction of a second after it
    # appears, less than starting an X tool takes on a loaded machine.
    x = XState(env["DISPLAY"])
    creating = threading.Thread(target=create)
    creating.start()
    try:
        first = wait_for(lambda: x.windows_titled("Nurvo"), 10, 0.01)
        appeared = time.monotonic()
        hidden = bool(first) and not any(x.mapped(window) for window in first)
        window = wait_for(lambda: next((w for w in x.windows_titled("Nurvo") if x.mapped(w)), None),
                          8, 0.02) if first else None
        shown = window is not None
        waited = time.monotonic() - appeared
    finally:
        x.close()
    creating.join(30)
    if "session" not in holder:
        raise WebDriverError(f"no session: {holder.get('error')}")
    check(bool(first), "the window exists")
    if hidden_for_a_while:
        check(hidden, "built hidden")
    check(shown, "then shown")
    return holder["session"], window, waited


def scenario_fallback_and_page(port):
    """Hidden, shown by the fallback with its warning; its X properties, colours, build object,
    policy, filters, keys, calls and events; the window commands; closing and opening again."""
    data = new_data("first")
    session, window, waited = start_session(port, ["--automation", f"--data={data}"])
    try:
        check(2.5 <= waited <= 6, f"shown about 3 s after it was built ({waited:.1f} s)")
        check("window shown by the 3 s fallback (no ui_ready from the page)" in log_text(data),
              "the fallback's warning is logged")

        hints = tool("xprop", "-id", window, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS")
        motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", hints)
        check(motif is not None and motif.group(1).split(", ")[2] == "0x0",
              f"no decorations: {motif.group(1) if motif else hints}")
        check("program specified minimum size: 960 by 640" in hints, "minimum size 960 x 640")
        x, y, width, height = geometry(window)
        check((width, height) == (1440, 900), f"inner size 1440 x 900: {width} x {height}")
        colour = wait_for(lambda: pixel(x + width - 10, y + height - 10) == "0A0A0A", 3) or \
            pixel(x + width - 10, y + height - 10)
        check(colour is True, f"dark colours by default: {colour}")

        build = session.run("return JSON.stringify(window.NURVO_BUILD);")
        check(build == '{"account":false,"dayFirst":false,"discord":false,"hour12":false,'
                       '"key":"production","name":"Nurvo","version":"1.1.0"}',
              f"window.NURVO_BUILD: {build}")

        # The policy: the hashed inline script ran; the rest is blocked and reported.
        check(session.run("return window.inlineRan === true;"), "the hashed inline script ran")
        session.run("const s = document.createElement('script');"
                    "s.textContent = 'window.unhashedRan = true;'; document.head.append(s);")
        session.run("try { eval('window.evalRan = true'); } catch (e) {}")
        session.run("const i = new Image(); i.src = 'http://127.0.0.1:9/remote.png';"
                    "document.body.append(i);")
        session.run("fetch('https://example.com/').catch(() => {});")
        time.sleep(0.5)
        ran = session.run("return [window.unhashedRan === true, window.evalRan === true];")
        check(ran == [False, False], f"an unhashed script and eval do not run: {ran}")
        violations = session.run("return window.violations;")
        for directive in ("script-src", "img-src", "connect-src"):
            check(any(v.startswith(directive) for v in violations),
                  f"securitypolicyviolation for {directive}: {violations}")

        # Filters: the page stays, refusals are logged in short form.
        before = session.url()
        session.run("window.stays = 1; location.href = 'https://example.com/x?y';")
        time.sleep(0.5)
        session.run("window.open('https://example.com/x?y');")
        time.sleep(0.3)
        check(log_text(data).count("webview: new window for https://example.com/\u2026 blocked") == 1,
              "window.open refused and logged")
        link = session.run("const r = document.getElementById('blank').getBoundingClientRect();"
                           "return [r.left + r.width / 2, r.top + r.height / 2];")
        wx, wy, _, _ = geometry(window)
        tool("xdotool", "mousemove", "--sync", str(wx + int(link[0])), str(wy + int(link[1])),
             "click", "1")
        time.sleep(0.5)
        check(session.url() == before and session.run("return window.stays;") == 1,
              "navigation refused: the page stays")
        log = log_text(data)
        check("webview: navigation to https://example.com/\u2026 blocked" in log,
              "the navigation is logged in short form")
        check(log.count("webview: new window for https://example.com/\u2026 blocked") == 2,
              "a click on a target=_blank link refused and logged")

        # Browser keys change neither the page nor its zoom.
        tool("xdotool", "windowactivate", "--sync", window)
        width_before = session.run("return window.innerWidth;")
        for keys in (["key", "F5"], ["key", "ctrl+r"], ["key", "alt+Left"],
                     ["key", "ctrl+plus"], ["keydown", "ctrl"], ["click", "4"], ["keyup", "ctrl"]):
            if keys[0] == "click":
                tool("xdotool", "mousemove", str(x + 300), str(y + 300), "click", keys[1])
            else:
                tool("xdotool", *keys)
        time.sleep(0.5)
        check(session.url() == before and session.run("return window.stays;") == 1,
              "F5, Ctrl+R, Alt+Left, Ctrl+plus and Ctrl+wheel keep the page")
        check(session.run("return window.innerWidth;") == width_before, "and its zoom")

        # Calls: JSON, bytes with a header, answers in reverse order, the refusals.
        check(session.invoke("echo", {"a": [1, "x"], "b": None}) == ["ok", {"a": [1, "x"], "b": None}],
              "a JSON call is answered")
        sent = bytes((i * 7 + 3) % 256 for i in range(1 << 20))
        answer = session.run_async(
            "const done = arguments[arguments.length - 1];"
            "const bytes = new Uint8Array(1 << 20);"
            "for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 7 + 3) % 256;"
            "window.__NURVO_HOST__.invoke('bytes', bytes, {'x-test': 'hello'})"
            ".then((v) => done(v), (e) => done(['error', e]));")
        check(answer == {"length": len(sent), "sha256": hashlib.sha256(sent).hexdigest(),
                         "header": "hello"}, f"1 MiB of bytes and a header arrive exact: {answer}")
        order = session.run_async(
            "const done = arguments[arguments.length - 1]; const order = [];"
            "const h = window.__NURVO_HOST__;"
            "const a = h.invoke('first').then((v) => order.push(v));"
            "setTimeout(() => h.invoke('second').then((v) => order.push(v))"
            ".then(() => a).then(() => done(order)), 100);")
        check(order == ["second", "first"], f"two calls answered in reverse order: {order}")
        for name, args, expected in (
                ("Status", {}, "Command Status not found"),
                ("host:updater.check", {}, "not allowed: host:updater.check"),
                ("drop", {}, "the command ended without an answer")):
            check(session.invoke(name, args) == ["error", expected], f"{name}: {expected}")
        # A message to the host's handler without the window's key (as a frame's document would
        # post it) or not in the host object's form is refused like a call of another origin.
        for message, expected in (
                (["", "echo", "{}", {}], [False, '"not allowed: echo"']),
                (["made-up key", "echo", "{}", {}], [False, '"not allowed: echo"']),
                ("echo", [False, '"not allowed: "'])):
            answer = session.run_async(
                "const done = arguments[arguments.length - 1];"
                "window.webkit.messageHandlers.invoke.postMessage(arguments[0])"
                ".then((v) => done(v), (e) => done(['error', String(e)]));", message)
            check(answer == expected, f"a message {message!r} is refused: {answer}")
        too_big = session.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__NURVO_HOST__.invoke('bytes', new Uint8Array(16 * 1024 * 1024 + 1))"
            ".then((v) => done(['ok', v]), (e) => done(['error', e]));")
        check(too_big[0] == "error" and "too large" in too_big[1],
              f"a body over 16 MiB is refused: {too_big}")

        # Events: a listener gets the payload as data; after unlisten it gets nothing.
        payload = {"text": "</script><b>", "n": 1}
        got = session.run_async(
            "const done = arguments[arguments.length - 1]; const h = window.__NURVO_HOST__;"
            "window.got = [];"
            "h.listen('nurvo://test', (e) => window.got.push(e.payload)).then((stop) => {"
            "  window.stop = stop; return h.invoke('emit', {event: 'nurvo://test', payload: arguments[0]});"
            "}).then(() => setTimeout(() => done(window.got), 300));", payload)
        check(got == [payload], f"an emitted event reaches its listener: {got}")
        got = session.run_async(
            "const done = arguments[arguments.length - 1]; const h = window.__NURVO_HOST__;"
            "window.stop().then(() => h.invoke('emit', {event: 'nurvo://test', payload: 2}))"
            ".then(() => setTimeout(() => done(window.got.length), 300));")
        check(got == 1, "nothing after unlisten")

        # Window commands change the X state.
        session.invoke("host:window.toggle_maximize")
        check(wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in net_state(window), 3),
              "toggle_maximize maximizes")
        check(session.invoke("host:window.is_maximized") == ["ok", True], "is_maximized says so")
        session.invoke("host:window.internal_toggle_maximize")
        check(wait_for(lambda: "MAXIMIZED" not in net_state(window), 3), "and restores")
        session.invoke("host:window.set_fullscreen", {"on": True})
        check(wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in net_state(window), 3),
              "set_fullscreen(true): _NET_WM_STATE_FULLSCREEN")
        session.invoke("host:window.set_fullscreen", {"on": False})
        check(wait_for(lambda: "FULLSCREEN" not in net_state(window), 3), "and back")

        x, y, _, _ = geometry(window)
        session.run("document.addEventListener('mousedown', () =>"
                    " window.__NURVO_HOST__.window.startDragging());")
        tool("xdotool", "mousemove", "--sync", str(x + 200), str(y + 200), "mousedown", "1")
        time.sleep(0.3)
        for step in range(1, 11):
            tool("xdotool", "mousemove", str(x + 200 + 15 * step), str(y + 200 + 10 * step))
            time.sleep(0.03)
        tool("xdotool", "mouseup", "1")
        moved = wait_for(lambda: geometry(window)[:2] != (x, y), 3)
        check(moved, f"a drag moves the window: {(x, y)} -> {geometry(window)[:2]}")

        session.invoke("host:window.minimize")
        check(wait_for(lambda: "_NET_WM_STATE_HIDDEN" in net_state(window), 3),
              "minimize hides it")
        os.kill(host_pid(data), signal.SIGUSR1)  # show_window while open
        check(wait_for(lambda: "HIDDEN" not in net_state(window) and mapped(window), 3),
              "show_window restores a minimized window")
        check(main_window() == window and log_text(data).count("window shown by") == 1,
              "and builds nothing")

        # Another window has the focus: ours becomes active, or asks for attention.
        other = desktop.start("xmessage", ["xmessage", "-name", "other", "other window"])
        other_id = wait_for(lambda: tool("xdotool", "search", "--name", "^other$").split(), 5)
        if check(bool(other_id), "another window is shown"):
            tool("xdotool", "windowactivate", "--sync", other_id[0])
            session.invoke("raise")
            active = lambda: tool("xdotool", "getactivewindow").strip() == window
            urgent = lambda: "urgency hint bit is set" in tool("xprop", "-id", window, "WM_HINTS")
            check(wait_for(lambda: active() or urgent(), 3),
                  "brought to the front: active or carrying the urgency hint")
        other.terminate()

        # Closing keeps the process; show_window builds a fresh hidden window in the
        # remembered colours.
        with open(os.path.join(data, "window-theme"), "w", encoding="utf-8") as file:
            file.write("light")
        # From a timer: closed inside the script, the page can end before WebDriver reads the
        # script's result ("Could not parse script result").
        session.run("setTimeout(() => window.__NURVO_HOST__.window.close(), 500);")
        check(wait_for(lambda: main_window() is None, 3), "close destroys the window")
        pid = host_pid(data)
        os.kill(pid, 0)  # still running (raises otherwise)
        check(True, "the process stays")
        os.kill(pid, signal.SIGUSR1)
        fresh = wait_for(main_window, 5)
        check(fresh is not None and fresh != window, "show_window builds a fresh window")
        if fresh is not None:
            check(not mapped(fresh), "hidden at first")
            check(wait_for(lambda: mapped(fresh), 6), "then shown by its fallback")
            x, y, width, height = geometry(fresh)
            colour = wait_for(lambda: pixel(x + width - 10, y + height - 10) == "FAFAFA", 3) or \
                pixel(x + width - 10, y + height - 10)
            check(colour is True, f"in the remembered light colours: {colour}")
    finally:
        end_session(session, data)


def scenario_another_origin(port):
    """The host's page shown under another origin than the pages': every call is refused, by
    message or by request, and none reaches a handler."""
    data = new_data("elsewhere")
    # Only the refusals matter here; the first scenario shows the window built hidden.
    session, _, _ = start_session(port, ["--automation", f"--data={data}",
                                         "--window-origin=app://elsewhere"],
                                  hidden_for_a_while=False)
    try:
        check(session.url().startswith("app://elsewhere/"), f"the page is elsewhere: {session.url()}")
        for name, args in (("echo", {"a": 1}), ("host:window.is_maximized", {})):
            check(session.invoke(name, args) == ["error", f"not allowed: {name}"],
                  f"{name} from another origin is refused")
        answer = session.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__NURVO_HOST__.invoke('bytes', new Uint8Array(8))"
            ".then((v) => done(['ok', v]), (e) => done(['error', e]));")
        # Refused, and the answer's CORS header names the pages' origin only, so the page may
        # not even read the refusal.
        check(answer[0] == "error" and ("not allowed: bytes" in answer[1] or
                                        "did not reach Nurvo" in answer[1]),
              f"and a call with bytes: {answer}")
    finally:
        end_session(session, data)


def scenario_ready_call(port):
    """A page whose call brings the window to the front is shown at once, without the
    warning."""
    data = new_data("second")
    # The fallback waits 30 s here: how soon a loaded machine runs the page is not the point.
    # The page calls at once, so the window can be shown before any look finds it hidden: that
    # it is built hidden shows in the first scenario, where it stays hidden for 3 s.
    session, _, waited = start_session(port, ["--automation", f"--data={data}",
                                              "--page=page.html?ready", "--slow-fallback"],
                                       hidden_for_a_while=False)
    try:
        check(waited < 8, f"a ready call from the page shows it before the fallback "
                          f"({waited:.1f} s)")
        check("window shown by the 3 s fallback" not in log_text(data),
              "without the fallback's warning")
    finally:
        end_session(session, data)


ran_through = False
try:
    desktop.start_display()
    port = desktop.start_webdriver()
    if port is not None:
        for scenario in (scenario_fallback_and_page, scenario_another_origin, scenario_ready_call):
            try:
                scenario(port)
            except (WebDriverError, OSError, KeyError, TypeError, ValueError) as error:
                traceback.print_exc()
                check(False, f"{scenario.__name__} ran through: {error}")
    ran_through = True
finally:
    code = desktop.finish(ran_through)
sys.exit(code)
