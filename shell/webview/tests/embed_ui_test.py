#!/usr/bin/env python3
"""scripts/embed-ui on small page lists: a complete list gives the table; a list naming files that
do not exist fails with their names and writes nothing."""
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "scripts" / "embed-ui"


def run(folder, lines):
    (folder / "list.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")
    output = folder / "out.cpp"
    done = subprocess.run([sys.executable, str(SCRIPT), str(folder / "list.txt"), str(folder),
                           str(output), "pages"], capture_output=True, text=True, check=False)
    return done, output


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        (folder / "page.html").write_text("<script>x()</script>", encoding="utf-8")
        (folder / "a.css").write_text("a{}", encoding="utf-8")

        done, output = run(folder, ["page.html", "a.css"])
        if done.returncode != 0 or "pages_size = 2;" not in output.read_text(encoding="utf-8"):
            failures.append(f"a complete list: {done.returncode} {done.stderr}")
        output.unlink(missing_ok=True)

        done, output = run(folder, ["page.html", "gone.js", "a.css", "sub/none.png"])
        if done.returncode == 0:
            failures.append("a list naming missing files succeeded")
        if "gone.js, sub/none.png" not in done.stderr:
            failures.append(f"the message does not name the missing files: {done.stderr!r}")
        if output.exists():
            failures.append("a failed run wrote its output")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
