"""Checks the two notice sounds with Python's own wave module: format, lengths, peak, the first
sample, and the failure sound's first note (392 Hz) from its zero crossings."""
import struct
import sys
import wave


def samples_of(path, frames_expected):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1, "channels"
        assert w.getframerate() == 44100, "rate"
        assert w.getsampwidth() == 2, "width"
        assert w.getnframes() == frames_expected, f"frames {w.getnframes()}"
        data = w.readframes(w.getnframes())
    return struct.unpack(f"<{len(data) // 2}h", data)


def crossing_frequency(samples, rate):
    times = []
    previous = None
    for i, value in enumerate(samples):
        if value == 0:
            continue
        sign = value > 0
        if previous is not None and sign != previous[1]:
            j, before = previous[0], samples[previous[0]]
            times.append((j + before / (before - value) * (i - j)) / rate)
        previous = (i, sign)
    return (len(times) - 1) / 2 / (times[-1] - times[0])


saved = samples_of(sys.argv[1], 14112)
failure = samples_of(sys.argv[2], 13230)
for name, s in (("saved", saved), ("failure", failure)):
    assert max(abs(v) for v in s) == 7208, f"{name} peak {max(abs(v) for v in s)}"
    assert s[0] == 0, f"{name} first sample {s[0]}"
frequency = crossing_frequency(failure[: int(0.12 * 44100)], 44100)
assert abs(frequency - 392) <= 392 * 0.02, f"failure first note {frequency:.1f} Hz"
print(f"ok {frequency:.2f} Hz")
