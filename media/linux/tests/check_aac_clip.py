#!/usr/bin/env python3
"""Checks an audio track of a clip with ffprobe and ffmpeg, then measures the decoded sound.

usage: check_aac_clip.py CLIP tone FREQUENCY_HZ PEAK_DBFS
       check_aac_clip.py CLIP click EXPECTED_INDEX
       check_aac_clip.py CLIP levels FROM_S TO_S FREQUENCY_HZ:DBFS...
       check_aac_clip.py CLIP against FROM_S TO_S FREQUENCY_HZ:PLAYED_DBFS:REFERENCE.f32:CHANNELS[:GAIN_DB]...
(level times count after the first sound, or back from the end when negative; `against`
compares each tone's level with its level in a raw 48 kHz float recording the sound server made
of the same source in the same time, both from that tone's own onset)
Prints what it measured; exits non-zero when a check fails.
"""
import array
import json
import math
import statistics
import subprocess
import sys

TOLERANCE_HZ = 1.0
TOLERANCE_DB = 0.3
TOLERANCE_SAMPLES = 48


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def probe(clip):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_streams",
                          "-of", "json", clip], capture_output=True, text=True, check=True)
    stream = json.loads(out.stdout)["streams"][0]
    got = (stream["codec_name"], stream.get("profile"), stream["sample_rate"], stream["channels"])
    print("stream:", got)
    if got != ("aac", "LC", "48000", 2):
        fail("not AAC LC 48000 Hz stereo")


def decode(clip):
    check = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", clip, "-map", "0:a:0",
                            "-f", "null", "-"], capture_output=True, text=True)
    if check.returncode != 0 or check.stderr.strip():
        fail("decoding reported: " + check.stderr.strip())
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-map", "0:a:0", "-f", "f32le",
                          "-ac", "2", "-"], capture_output=True, check=True).stdout
    samples = array.array("f")
    samples.frombytes(raw)
    return samples[0::2], samples[1::2]


def dbfs(value):
    return 20 * math.log10(value) if value > 0 else -math.inf


def tone(left, right, frequency, peak_db):
    # One steady second, well after the start.
    for name, channel in (("left", left), ("right", right)):
        window = channel[24000:72000]
        crossings = sum(1 for a, b in zip(window, window[1:]) if a < 0 <= b)
        measured = crossings / (len(window) / 48000)
        peak = dbfs(max(abs(x) for x in window))
        print(f"{name}: {measured:.1f} Hz, peak {peak:.2f} dBFS")
        if abs(measured - frequency) > TOLERANCE_HZ:
            fail(f"{name}: frequency {measured} instead of {frequency}")
        if abs(peak - peak_db) > TOLERANCE_DB:
            fail(f"{name}: peak {peak:.2f} dBFS instead of {peak_db}")


def click(left, expected_index):
    index = max(range(len(left)), key=lambda i: abs(left[i]))
    print(f"click at decoded sample {index}")
    if abs(index - expected_index) > TOLERANCE_SAMPLES:
        fail(f"click at {index} instead of {expected_index}")


def tone_level(channel, frequency, whole_periods=True):
    """The amplitude of one sine in `channel` (Goertzel, over whole periods unless told), in
    dBFS."""
    n = len(channel)
    if whole_periods:
        n -= n % round(48000 / math.gcd(48000, int(frequency)))
    coefficient = 2 * math.cos(2 * math.pi * frequency / 48000)
    s1 = s2 = 0.0
    for x in channel[:n]:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return dbfs(2 * math.sqrt(max(power, 0.0)) / n)


def levels(left, right, start, end, tones):
    onset = next((i for i, x in enumerate(left) if abs(x) > 0.02), None)
    print(f"first sound at decoded sample {onset}")
    if onset is None:
        fail("no sound")
    # The median over blocks of 100 ms: a dropout of the sound server on a loaded machine
    # lowers a block or two, not the result.
    for name, channel in (("left", left), ("right", right)):
        origin = onset if start >= 0 else len(channel)
        window = channel[origin + int(start * 48000):origin + int(end * 48000)]
        blocks = [window[i:i + 4800] for i in range(0, len(window) - 4799, 4800)]
        for tone in tones:
            frequency, expected = (float(v) for v in tone.split(":"))
            level = statistics.median(tone_level(block, frequency) for block in blocks)
            print(f"{name}: {frequency:.0f} Hz at {level:.2f} dBFS")
            if abs(level - expected) > 0.5:
                fail(f"{name}: {frequency} Hz at {level:.2f} dBFS instead of {expected}")




# The track's clock loop may nudge its resampling ratio by up to 0.5 %, and the pitch with it.
PITCH_STEPS = [1 + k / 1000 for k in range(-6, 7)]


def block_level(block, frequency):
    """The tone's level in one block, at the pitch within the clock loop's reach that gives the
    most: a shifted pitch does not read as a lower level, a pitch further off still does."""
    return max(tone_level(block, frequency * step, False) for step in PITCH_STEPS)


def tone_onset(channel, frequency, threshold_db):
    """The first 10 ms block where the tone reaches `threshold_db` and holds it over the next
    100 ms, as a sample index: a click (another tone's abrupt end) reaches it in a short block,
    never for 100 ms."""
    for i in range(0, len(channel) - 4799, 480):
        if (tone_level(channel[i:i + 480], frequency, False) >= threshold_db
                and block_level(channel[i:i + 4800], frequency) >= threshold_db):
            return i
    return None


def mean_level(channel, frequency, start, length):
    """The tone's level from its mean power over 100 ms blocks: a dropout lowers it in
    proportion to its length, in the track as in the reference."""
    blocks = [channel[i:i + 4800] for i in range(start, start + length - 4799, 4800)]
    powers = [10 ** (block_level(block, frequency) / 10) for block in blocks]
    return 10 * math.log10(statistics.fmean(powers))


def against(left, right, start, end, tones):
    print("first sound at decoded sample",
          next((i for i, x in enumerate(left) if abs(x) > 0.02), None))
    for tone in tones:
        frequency, played, path, channels, *gain = tone.split(":")
        frequency, played = float(frequency), float(played)
        gain = float(gain[0]) if gain else 0.0  # the track's own, in dB
        reference = array.array("f")
        with open(path, "rb") as file:
            reference.frombytes(file.read())
        reference = reference[0::int(channels)]
        threshold = played - 12
        reference_onset = tone_onset(reference, frequency, threshold)
        if reference_onset is None:
            fail(f"the server delivered no {frequency:.0f} Hz tone to compare with")
        for name, channel in (("left", left), ("right", right)):
            onset = tone_onset(channel, frequency, threshold + gain)
            if onset is None:
                fail(f"{name}: no {frequency:.0f} Hz tone")
            first = int(start * 48000)
            length = min(int(end * 48000), len(channel) - onset - 4800,
                         len(reference) - reference_onset) - first
            if length < 24000:
                fail(f"{name}: under half a second of the {frequency:.0f} Hz tone to compare")
            level = mean_level(channel, frequency, onset + first, length)
            expected = mean_level(reference, frequency, reference_onset + first, length) + gain
            print(f"{name}: {frequency:.0f} Hz at {level:.2f} dBFS; the server delivered "
                  f"{expected:.2f} dBFS (played at {played:.2f}) over {length / 48000:.2f} s")
            if abs(level - expected) > 0.5:
                fail(f"{name}: {frequency:.0f} Hz at {level:.2f} dBFS where the server "
                     f"delivered {expected:.2f}")
            if expected - gain < played - 12:
                fail(f"the server delivered the {frequency:.0f} Hz tone at {expected - gain:.2f} dBFS, "
                     f"too little of the {played:.2f} played to judge")


def main():
    clip, mode = sys.argv[1], sys.argv[2]
    probe(clip)
    left, right = decode(clip)
    print(f"decoded {len(left)} samples")
    if mode == "tone":
        tone(left, right, float(sys.argv[3]), float(sys.argv[4]))
    elif mode == "against":
        against(left, right, float(sys.argv[3]), float(sys.argv[4]), sys.argv[5:])
    elif mode == "levels":
        levels(left, right, float(sys.argv[3]), float(sys.argv[4]), sys.argv[5:])
    else:
        click(left, int(sys.argv[3]))
    print("ok")


if __name__ == "__main__":
    main()
