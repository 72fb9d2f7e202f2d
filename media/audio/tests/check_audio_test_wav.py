#!/usr/bin/env python3
"""Checks the audio test's WAV file with Python's wave module and ffprobe, then measures tones.

usage: check_audio_test_wav.py FILE [FREQUENCY_HZ:DBFS[:TOLERANCE_DB] | FREQUENCY_HZ<DBFS ...]
Each tone's level is measured on the left channel over one second from 0.5 s on, as the mean
power of ten 100 ms blocks (Hann-windowed, so a tone far off leaks nothing), each at the pitch
within the track's clock loop's reach (0.5 %) that gives the most, and must be within
TOLERANCE_DB (0.3 unless given) of DBFS; with "<" it must be below DBFS.
Prints what it measured; exits non-zero when a check fails.
"""
import array
import json
import math
import subprocess
import sys
import wave

DEFAULT_TOLERANCE_DB = 0.3


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


BLOCK = 4800  # 100 ms
HANN = [0.5 - 0.5 * math.cos(2 * math.pi * n / BLOCK) for n in range(BLOCK)]
# The track's clock loop may move the pitch by up to 0.5 %: a shifted pitch must not read as a
# lower level (over a whole second at the exact frequency, 0.1 % of 1 kHz is a null), a pitch
# further off still does.
PITCH_STEPS = [1 + k / 1000 for k in range(-6, 7)]


def block_amplitude(block, frequency):
    step = 2 * math.pi * frequency / 48000
    real = sum(w * v * math.cos(step * n) for n, (w, v) in enumerate(zip(HANN, block)))
    imaginary = sum(w * v * math.sin(step * n) for n, (w, v) in enumerate(zip(HANN, block)))
    return 4 * math.hypot(real, imaginary) / len(block)  # the Hann window's gain is one half


def main():
    path = sys.argv[1]
    with wave.open(path, "rb") as wav:
        params = (wav.getnchannels(), wav.getsampwidth(), wav.getframerate())
        frames = wav.getnframes()
        data = wav.readframes(frames)
    print("wave:", params, frames, "frames")
    if params != (2, 2, 48000):
        fail("wave reads %r, expected 2 channels, 2 bytes, 48000 Hz" % (params,))

    probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                           capture_output=True, text=True, check=True)
    stream = json.loads(probe.stdout)["streams"][0]
    seen = (stream["codec_name"], stream["channels"], stream["sample_rate"],
            stream["bits_per_sample"])
    print("ffprobe:", seen)
    if seen != ("pcm_s16le", 2, "48000", 16):
        fail("ffprobe reads %r" % (seen,))

    samples = array.array("h")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    left = samples[0::2]
    first, count = 24000, 48000
    if len(left) < first + count:
        fail("only %d frames" % len(left))
    window = [s / 32767.0 for s in left[first:first + count]]
    for argument in sys.argv[2:]:
        below = "<" in argument
        fields = [float(x) for x in argument.replace("<", ":").split(":")]
        frequency, expected = fields[0], fields[1]
        tolerance = fields[2] if len(fields) > 2 else DEFAULT_TOLERANCE_DB
        powers = [max(block_amplitude(window[i:i + BLOCK], frequency * step) ** 2
                      for step in PITCH_STEPS) for i in range(0, count, BLOCK)]
        power = sum(powers) / len(powers)
        level = 10 * math.log10(power) if power > 0 else -math.inf
        if below:
            print("tone %g Hz: %.2f dBFS (expected below %.2f)" % (frequency, level, expected))
            if level >= expected:
                fail("tone %g Hz at %.2f dBFS, expected below %.2f" % (frequency, level, expected))
        else:
            print("tone %g Hz: %.2f dBFS (expected %.2f ± %.2f)" %
                  (frequency, level, expected, tolerance))
            if abs(level - expected) > tolerance:
                fail("tone %g Hz at %.2f dBFS, expected %.2f" % (frequency, level, expected))


main()
