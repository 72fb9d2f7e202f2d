"""The tests' private desktop is ready when start_display returns: a window mapped at once is
managed by openbox, also when openbox's start-up is slow. Openbox here reads its configuration
from a pipe fed 1.5 s late, so that its start-up stays between announcing itself and its loop
for that long: a window mapped meanwhile is the case that stalls.

usage: private_desktop_test.py
"""
import os
import sys
import threading
import time
import traceback

sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)),
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402

FEED_DELAY = 1.5


def client_list(desktop):
    """The windows openbox manages (_NET_CLIENT_LIST), as X ids."""
    text = desktop.tool("xprop", "-root", "_NET_CLIENT_LIST")
    return [word.strip(",") for word in text.split("#", 1)[-1].split() if word.startswith("0x")]


desktop = Desktop("nurvo-private-desktop-")
check = desktop.check
ran_through = False
try:
    config = os.path.join(desktop.work, "rc.xml")
    os.mkfifo(config)
    with open("/etc/xdg/openbox/rc.xml", encoding="utf-8") as rc:
        text = rc.read()
    fed = threading.Event()

    def feed():
        time.sleep(FEED_DELAY)
        fed.set()
        with open(config, "w", encoding="utf-8") as pipe:
            pipe.write(text)
    threading.Thread(target=feed, name="feed-openbox-config", daemon=True).start()

    desktop.start_display("1280x720x24", ["--config-file", config])
    check(fed.is_set(), "start_display returns after openbox has read its configuration")
    desktop.start("xmessage", ["xmessage", "mapped at once"])
    check(wait_for(lambda: len(client_list(desktop)) == 1, 10),
          f"the window mapped at once is managed ({client_list(desktop)})")
    ran_through = True
except Exception:  # noqa: BLE001  (the test reports any failure and cleans up)
    traceback.print_exc()
finally:
    sys.exit(desktop.finish(ran_through))
