#!/usr/bin/env python3
"""Checks the audio test's JSON report as printed by the program.

usage: check_audio_report.py FILE pass|silent WAV_PATH
pass: both sources near -6 dBFS with no problems, the mixed note, the WAV path.
silent: the system source reports that no system audio played.
Prints what it read; exits non-zero when a check fails.
"""
import json
import sys

KEYS = ["seconds", "sources", "mix_peak_dbfs", "mix_rms_dbfs", "wav_path", "notes"]
SOURCE_KEYS = ["kind", "device", "format", "gain_percent", "peak_dbfs", "rms_dbfs", "muted",
               "volume_percent", "problems"]


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def main():
    path, expect, wav_path = sys.argv[1:4]
    with open(path, encoding="utf-8") as file:
        text = file.read()
    if not text.endswith("}\n"):
        fail("the report does not end with a closing brace and a newline")
    report = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs) | {"__keys": [k for k, _ in pairs]})
    if report["__keys"] != KEYS:
        fail(f"report keys {report['__keys']}")
    kinds = [source["kind"] for source in report["sources"]]
    if kinds != ["system", "microphone"]:
        fail(f"sources {kinds}")
    for source in report["sources"]:
        if source["__keys"] != SOURCE_KEYS:
            fail(f"source keys {source['__keys']}")
        print(f"{source['kind']}: peak {source['peak_dbfs']} dBFS, problems {source['problems']}")
    system, microphone = report["sources"]
    if expect == "pass":
        for source in report["sources"]:
            if abs(source["peak_dbfs"] + 6.0) > 0.5:
                fail(f"{source['kind']} peak {source['peak_dbfs']}")
            if source["problems"]:
                fail(f"{source['kind']} problems {source['problems']}")
        if report["notes"] != ["clips get system audio + microphone mixed into one track"]:
            fail(f"notes {report['notes']}")
        if report["wav_path"] != wav_path:
            fail(f"wav_path {report['wav_path']}")
        if report["seconds"] != 2:
            fail(f"seconds {report['seconds']}")
    else:
        if system["peak_dbfs"] != -120:
            fail(f"system peak {system['peak_dbfs']}")
        if "no system audio during the test (play some sound while it runs)" not in system["problems"]:
            fail(f"system problems {system['problems']}")
    print("report ok")


main()
