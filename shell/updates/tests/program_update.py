"""The update test build updated from its own window, end to end, on a private desktop.

The four programs run from an "app" folder under WebKitWebDriver, the update test build as the
recorder. A loopback HTTPS server (media/linux/tests/tls_server.py, a throw-away CA from
make_test_certificates.sh) offers a release 1.2.0: its manifest and installer signed by a minisign
key made here. The installer is a tar archive of the same four programs with their debug
information removed (objcopy --strip-debug), as a release is shipped: programs that run, whose
bytes differ from the running files'. The version is the one the signed manifest and trusted
comments name; the program reads no version out of its installer.

The settings page's "Check now" and "Restart to update" buttons call update_check and
update_install; a listener of the page records every "nurvo://update" payload. Checked: the states
arrive in order (checking, downloading with whole-percent progress up to 100, ready, installing),
each of the four programs is replaced (another inode, the served bytes, mode 0755, nothing left
beside them), the old process ends, and a new one runs the new recorder with --after-update and
its window mapped.

usage: program_update.py UPDATE_TEST_PROGRAM PRODUCT SOURCE_DIR FRONT EXPORT REENCODE
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "tests"),
                os.path.join(HERE, "..", "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402
from webdriver_client import WebDriverError  # noqa: E402

BUILD, PRODUCT, SOURCE, FRONT, EXPORT, REENCODE = sys.argv[1:7]
# Each program of the set and the built file it starts as.
BUILT = {"nurvo": FRONT, "nurvo-recorder": BUILD, "nurvo-export": EXPORT,
         "nurvo-reencode": REENCODE}
VERSION = "1.2.0"
NOTES = "Faster saves\nA calmer tray"

desktop = Desktop("nurvo-program-update-")
check = desktop.check
work = desktop.work
app_dir = os.path.join(work, "app")
executable = os.path.join(app_dir, "nurvo")
recorder = os.path.join(app_dir, "nurvo-recorder")
program = Program(desktop, executable, PRODUCT)

# Records every update payload the page hears, and lets a waiting script end on a state.
LISTEN = """
const done = arguments[arguments.length - 1];
window.updates = [];
window.__NURVO_HOST__.listen('nurvo://update', (e) => {
  const status = e && e.payload !== undefined ? e.payload : e;
  window.updates.push(status);
  if (window.onUpdate) window.onUpdate(status);
}).then(() => done(true));
"""

# Opens the settings' update category and waits for its card.
OPEN_UPDATES = """
const done = arguments[arguments.length - 1];
location.hash = '#settings/updates';
const poll = () => {
  const card = document.querySelector('#update-card');
  card && card.offsetParent !== null ? done(card.dataset.state) : setTimeout(poll, 50);
};
poll();
"""

# Clicks "Check now"; ends with the page's statuses once one is "ready" or "error".
CHECK = """
const done = arguments[arguments.length - 1];
window.onUpdate = (s) => {
  if (s.state === 'ready' || s.state === 'error') { window.onUpdate = null; done(window.updates); }
};
document.querySelector('#update-check').click();
"""

# Clicks "Restart to update"; ends with the page's statuses once one is "installing" or "error".
INSTALL = """
const done = arguments[arguments.length - 1];
window.onUpdate = (s) => {
  if (s.state === 'installing' || s.state === 'error') {
    window.onUpdate = null;
    done(window.updates);
  }
};
document.querySelector('#update-install').click();
"""

# The page's bridge has started once the shell has rendered the top bar and applied a theme.
PAGE_READY = """
const done = arguments[arguments.length - 1];
const poll = () => document.querySelector('header[data-titlebar] [data-win="close"]') &&
    document.documentElement.dataset.theme ? done(true) : setTimeout(poll, 50);
poll();
"""


def run(*args, cwd=None):
    subprocess.run(list(args), cwd=cwd, check=True, capture_output=True, timeout=60)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def base64_of(path):
    with open(path, "rb") as file:
        return base64.b64encode(file.read()).decode()


def publish(root, port):
    """The release under root/stable, signed; the base address the program is given."""
    keys = os.path.join(work, "keys")
    os.makedirs(keys)
    public, secret = os.path.join(keys, "update.pub"), os.path.join(keys, "update.key")
    run("minisign", "-G", "-W", "-p", public, "-s", secret)
    folder = os.path.join(root, "stable")
    os.makedirs(folder)
    installer = os.path.join(folder, f"nurvo-{VERSION}.tar")
    stripped = os.path.join(work, "stripped")
    os.makedirs(stripped)
    with tarfile.open(installer, "w", format=tarfile.USTAR_FORMAT) as archive:
        for name, built in BUILT.items():
            run("objcopy", "--strip-debug", built, os.path.join(stripped, name))
            archive.add(os.path.join(stripped, name), arcname=name)

    def sign(path):
        run("minisign", "-S", "-s", secret, "-t", f"version:{VERSION}", "-x", path + ".minisig",
            "-m", path)
        return base64_of(path + ".minisig")

    base = f"https://localhost:{port}/files"
    manifest = {"version": VERSION, "notes": NOTES, "platforms": {"linux-x86_64": {
        "url": f"{base}/stable/nurvo-{VERSION}.tar", "signature": sign(installer)}}}
    manifest_path = os.path.join(folder, "latest.json")
    with open(manifest_path, "w", encoding="utf-8") as file:
        json.dump(manifest, file)
    signature = sign(manifest_path)
    with open(manifest_path + ".sig", "w", encoding="ascii") as file:
        file.write(signature)
    return base, base64_of(public), stripped


def start_server(certificates, root):
    server = desktop.start("tls server", [
        sys.executable, os.path.join(SOURCE, "media/linux/tests/tls_server.py"),
        os.path.join(certificates, "localhost.pem"), os.path.join(certificates, "localhost.key"),
        root], quiet=False, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = server.stdout.readline()
    # Its request lines are read and dropped, so that its pipe never fills.
    threading.Thread(target=server.stdout.read, daemon=True).start()
    return int(line.split()[1]) if line.startswith("port ") else None


def processes_of(path):
    """{pid: command line} of the processes running the file at `path` (or its replaced file,
    which the system names with " (deleted)")."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            target = os.readlink(f"/proc/{name}/exe")
            with open(f"/proc/{name}/cmdline", "rb") as file:
                arguments = file.read().split(b"\0")[:-1]
        except OSError:
            continue
        if target in (path, path + " (deleted)"):
            found[int(name)] = [a.decode(errors="replace") for a in arguments]
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def states_in_order(statuses):
    """The states with repeats collapsed."""
    order = []
    for status in statuses:
        if not order or order[-1] != status["state"]:
            order.append(status["state"])
    return order


def window_pid(window):
    text = desktop.tool("xprop", "-id", window, "_NET_WM_PID")
    return int(text.split("=")[1]) if "=" in text else None


def scenario():
    certificates = os.path.join(work, "certificates")
    root = os.path.join(work, "root")
    os.makedirs(certificates)
    os.makedirs(root)
    run("bash", os.path.join(SOURCE, "media/linux/tests/make_test_certificates.sh"), certificates)
    port = start_server(certificates, root)
    if not check(port is not None, "the HTTPS server runs"):
        return
    base, key, stripped = publish(root, port)
    served = {name: sha256(os.path.join(stripped, name)) for name in BUILT}
    os.makedirs(app_dir)
    for name, built in BUILT.items():
        shutil.copy2(built, os.path.join(app_dir, name))
    before = {name: os.stat(os.path.join(app_dir, name)) for name in BUILT}
    desktop.env.update(NURVO_UPDATE_TEST_BASE=base, NURVO_UPDATE_TEST_KEY=key,
                       NURVO_UPDATE_TEST_CA_FILE=os.path.join(certificates, "trusted.pem"))
    port_driver = desktop.start_webdriver()
    if port_driver is None:
        return
    started = time.monotonic()
    session = program.session(port_driver)
    try:
        old = processes_of(recorder)
        check(len(old) == 1, f"one program runs the copied recorder ({sorted(old)})")
        old_pid = next(iter(old), None)
        session.run_async(PAGE_READY)
        first = session.invoke("update_status")
        check(first[0] == "ok" and first[1]["state"] == "idle" and first[1]["enabled"],
              f"the test build's updates are on and idle ({first[1].get('state')})")
        session.run_async(LISTEN)
        check(session.run_async(OPEN_UPDATES) in ("idle", "checking"),
              "the settings' update card shows")

        checking = time.monotonic()
        statuses = session.run_async(CHECK)
        checked = time.monotonic() - checking
        order = states_in_order(statuses)
        check(order == ["checking", "downloading", "ready"],
              f"the page hears checking, downloading, ready ({order}, {checked:.1f} s)")
        percents = [s["pct"] for s in statuses if s["state"] == "downloading"]
        check(percents and percents[0] == 0 and percents == sorted(percents) and
              len(set(percents)) == len(percents) and percents[-1] == 100 and len(percents) > 3,
              f"downloading climbs in whole percents to 100 ({len(percents)} events)")
        ready = statuses[-1]
        check(ready["latest"] == VERSION and ready["pct"] == 100 and ready["notes"] == NOTES and
              ready["checked_at"] is not None and ready["error"] is None,
              f"ready: {VERSION}, 100 %, its notes")
        check(wait_for(lambda: session.run(
            "return !document.querySelector('#update-install').hidden;"), 5),
              "the card offers the restart")
        check(all(os.stat(os.path.join(app_dir, name)).st_ino == facts.st_ino
                  for name, facts in before.items()), "nothing is replaced before the install")

        installing = time.monotonic()
        statuses = session.run_async(INSTALL)
        order = states_in_order(statuses)
        check(order == ["checking", "downloading", "ready", "installing"],
              f"then installing ({order[-1]}: {statuses[-1].get('error')})")
        # The session stays open meanwhile: closing it would have WebKitWebDriver end the
        # program in the middle of its install.
        check(wait_for(lambda: not alive(old_pid), 30), "the old process ends")
    finally:
        session.close()

    for name in BUILT:
        after = os.stat(os.path.join(app_dir, name))
        check(after.st_ino != before[name].st_ino and
              sha256(os.path.join(app_dir, name)) == served[name],
              f"{name} is another file: the served bytes")
        check(after.st_mode & 0o7777 == 0o755, f"{name}: mode 0755 ({after.st_mode & 0o7777:o})")
    check(sorted(os.listdir(app_dir)) == sorted(BUILT),
          f"nothing else beside them ({os.listdir(app_dir)})")

    def new_process():
        running = {pid: args for pid, args in processes_of(recorder).items()
                   if pid != old_pid and alive(pid)}
        return running if len(running) == 1 else None
    running = wait_for(new_process, 20)
    new_pid, arguments = next(iter(running.items())) if running else (None, None)
    check(new_pid is not None and arguments[1:] == ["--after-update"],
          f"a new process runs {recorder} --after-update ({arguments})")
    if new_pid is None:
        return
    check(os.readlink(f"/proc/{new_pid}/exe") == recorder and
          sha256(f"/proc/{new_pid}/exe") == served["nurvo-recorder"],
          "it runs the served recorder")

    def shown():
        window = program.main_window()
        return window if window and desktop.mapped(window) else None
    window = wait_for(shown, 30, 0.1)
    replaced = time.monotonic() - installing
    check(window is not None and window_pid(window) == new_pid,
          f"its window is mapped ({replaced:.1f} s after the install began)")
    # A start after an update opens its window only when the marker says "show".
    check(wait_for(lambda: program.read("update-relaunch") is None, 5),
          "the update-relaunch marker was read and deleted")
    log = program.log_text()
    check(log.count("shutting down to install an update") == 1 and "shutting down\n" not in log,
          "the service stopped once, for the update")
    check("started after an update" in log and "install failed" not in log,
          "the new process logs its start after the update; no install failure was logged")
    check(program.quit() and wait_for(lambda: not alive(new_pid), 20), "the new process quits")
    print(f"note the whole run took {time.monotonic() - started:.1f} s", flush=True)


def stop_strays():
    """The program processes started by the install, which are nobody's children here."""
    for pid in processes_of(recorder):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


ran_through = False
try:
    desktop.start_display()
    scenario()
    ran_through = True
except (WebDriverError, OSError, KeyError, TypeError, subprocess.SubprocessError) as error:
    traceback.print_exc()
    check(False, f"the scenario ran through ({error})")
finally:
    stop_strays()
    sys.exit(desktop.finish(ran_through))
