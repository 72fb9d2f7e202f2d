"""Texts that name a Windows feature, as the Linux build shows them: the real program on a private
X server with openbox and a private PulseAudio server (a tone on its output, its microphone
silent), the microphone on and the buffer always running, a reserved shortcut in config.toml.

- The welcome (both steps), every settings category and a reserved shortcut's message in the
  window name no Windows (text, tooltips, labels, list options); the welcome and the settings
  say "Start when you sign in", the capture methods name X11.
- The log after a level report of the silent microphone names no Windows: its start line says
  "start when you sign in: on", the microphone line names the sound server's default input, the
  silence warning the sound server's input and its mute, the reserved shortcut's correction the
  desktop.
- The command line's audio test and the pipe's answers name no Windows.

usage: linux_texts.py PROGRAM SOURCE_DIR PRODUCT
"""
import json
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webview", "tests")]
from private_desktop import Desktop, wait_for  # noqa: E402
from program_window import Program  # noqa: E402

PROGRAM, SOURCE, PRODUCT = sys.argv[1:4]
desktop = Desktop("nurvo-linux-texts-")
program = Program(desktop, PROGRAM, PRODUCT)
check = desktop.check

CATEGORIES = ["general", "buffer", "video", "audio", "hotkeys", "games", "storage", "appearance",
              "updates", "account", "about"]

# Everything a page shows: its text, tooltips, labels and the options of its lists.
SHOWN = """
const parts = [document.body.innerText];
for (const el of document.querySelectorAll('[title], [aria-label], [placeholder]')) {
  parts.push(el.getAttribute('title'), el.getAttribute('aria-label'), el.getAttribute('placeholder'));
}
for (const option of document.querySelectorAll('option')) parts.push(option.textContent);
return parts.filter(Boolean).join('\\n');
"""

AFTER_FRAMES = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""

WELCOME_SHOWN = """
const done = arguments[arguments.length - 1];
const poll = () => document.querySelector('.sheet-welcome:not([hidden])') ? done(true) : setTimeout(poll, 50);
poll();
"""


def page_texts(session):
    """What the welcome, every settings category and a reserved shortcut's message show."""
    shown = []
    check(session.run_async(WELCOME_SHOWN), "the welcome opens at the first start")
    shown.append(session.run(SHOWN))
    session.run("document.querySelector('#welcome-next').click();")
    session.run_async(AFTER_FRAMES)
    shown.append(session.run(SHOWN))
    session.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));")
    check(wait_for(lambda: session.run(
        "return !document.querySelector('.sheet-welcome:not([hidden])');"), 5),
        "Escape finishes the welcome")
    for category in CATEGORIES:
        session.run(f"location.hash = '#settings/{category}';")
        session.run_async(AFTER_FRAMES)
        wait_for(lambda: session.run(
            "return document.querySelector('.cat-tab[aria-selected=\"true\"]')?.dataset.cat;")
            == category, 5)
        shown.append(session.run(SHOWN))
    # A shortcut the desktop keeps, pressed while a new one is picked: its message.
    session.run("location.hash = '#settings/hotkeys';")
    session.run_async(AFTER_FRAMES)
    session.run("document.querySelector('[data-hotkey=\"hotkeys.save_clip\"]').click();")
    wait_for(lambda: "hotkeys: off while a new shortcut is picked" in program.log_text(), 10)
    session.run("document.dispatchEvent(new KeyboardEvent('keydown', "
                "{key: 'F4', code: 'F4', altKey: true, bubbles: true}));")
    message = wait_for(lambda: session.run(
        "const text = document.querySelector('[data-hotkey-msg=\"hotkeys.save_clip\"]')"
        "?.textContent; return text && !text.startsWith('Press') ? text : null;"), 10)
    check(message == "The desktop or games use this shortcut.",
          f"Alt+F4 is refused as the desktop's ({message!r})")
    shown.append(session.run(SHOWN))
    return "\n".join(shown)


def windows_lines(text):
    return [line for line in text.splitlines() if "Windows" in line]


def main():
    ran_through = False
    session = None
    try:
        program.write_config(
            "version = 3\n\n[buffer]\nalways = true\n\n"
            "[audio]\nsystem_audio = true\nmicrophone = true\n\n"
            "[hotkeys]\nmark_moment = \"Alt+F4\"\n\n"
            "[ui]\nwelcome_done = false\n")
        desktop.start_display()
        desktop.start_sound(SOURCE)
        port = desktop.start_webdriver()
        if port is None:
            return
        session = program.session(port)

        texts = page_texts(session)
        found = windows_lines(texts)
        check(not found, f"the window names no Windows ({found[:3]})")
        check(texts.count("Start when you sign in") >= 2,
              "the welcome and the settings say \"Start when you sign in\"")
        check("Window capture (X11 Composite)" in texts and "Screen capture (X11 SHM)" in texts,
              "the capture methods name X11")

        warning = "microphone delivered only digital silence: check the sound server's input " \
                  "and its mute (PulseAudio)"
        heard = wait_for(lambda: warning in program.log_text(), 40, 0.5)
        check(heard, "the silent microphone is warned of, naming the sound server")
        log = program.log_text()
        found = windows_lines(log)
        check(not found, f"the log names no Windows ({len(found)} lines: {found[:3]})")
        for line in ("start when you sign in: on", "; the sound server's default input: '",
                     "(this shortcut is reserved by the desktop or games)"):
            check(line in log, f"the log says \"{line}\"")

        code, out, err = program.run("audio-test", "1", timeout=60)
        found = windows_lines(out + err)
        check(code in (0, 1) and "MICROPHONE" in out and not found,
              f"the audio test names no Windows (exit {code}; {found[:3]})")
        check("  sound server: " in out, "the audio test's device state is the sound server's")

        answers = json.dumps([program.request({"cmd": "status"}),
                              program.request({"cmd": "get_settings"})])
        check(json.loads(answers)[0].get("platform") == "linux", "the status names linux")
        check("Windows" not in answers, "the pipe's answers name no Windows")
        ran_through = True
    except Exception:  # noqa: BLE001  (the test reports any failure and cleans up)
        traceback.print_exc()
    finally:
        if session is not None:
            session.close()
        sys.exit(program.finish(ran_through))


main()
