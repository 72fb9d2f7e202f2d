"""Paints the notice card again, independently, from its formulas (in doubles), compares it with
the picture our code made (premultiplied BGRA bytes) within ±1 per byte, and writes a PNG of our
picture (straight alpha) for a reviewer.

usage: check_card.py BGRA_FILE SCALE FAILURE(0|1) PNG_FILE"""
import math
import struct
import sys
import zlib


def rnd(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def clamp(x, lo=0.0, hi=1.0):
    return max(lo, min(hi, x))


def paint(s, failure):
    m, W, H = rnd(18 * s), rnd(300 * s), rnd(60 * s)
    width, height = W + 2 * m, H + 2 * m
    cx, cy, w2, h2 = width / 2, height / 2, W / 2, H / 2
    ix = m + W - 30 * s

    def dist(px, py, oy):
        qx = abs(px - cx) - (w2 - h2)
        qy = abs(py - cy - oy)
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - h2

    def seg(p, a, b):
        ab = (b[0] - a[0], b[1] - a[1])
        t = clamp(((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / (ab[0] ** 2 + ab[1] ** 2))
        return math.hypot(p[0] - a[0] - t * ab[0], p[1] - a[1] - t * ab[1])

    if failure:
        segments = [((ix - 5.5 * s, cy - 5.5 * s), (ix + 5.5 * s, cy + 5.5 * s)),
                    ((ix - 5.5 * s, cy + 5.5 * s), (ix + 5.5 * s, cy - 5.5 * s))]
    else:
        knee = (ix - 2.2 * s, cy + 5 * s)
        segments = [((ix - 7 * s, cy + 0.5 * s), knee), (knee, (ix + 7 * s, cy - 5 * s))]

    out = []
    for j in range(height):
        py = j + 0.5
        for i in range(width):
            px = i + 0.5
            p = [0.0, 0.0, 0.0, 0.0]

            def blend(colour, a):
                if a <= 0:
                    return
                a = min(a, 1)
                for k in range(3):
                    p[k] = (1 - a) * p[k] + a * colour[k]
                p[3] = (1 - a) * p[3] + a

            d = dist(px, py, 0)
            c = clamp(0.5 - d)
            k = clamp((dist(px, py, 5 * s) + 2 * s) / (0.95 * m + 2 * s))
            blend((0, 0, 0), (1 - (3 - 2 * k) * k * k) * 0.42 * (1 - c))
            if c > 0:
                blend((0.11, 0.11, 0.12), 0.62 * c)
                v = (py - (cy - h2)) / H
                if v < 0.6:
                    blend((1, 1, 1), c * 0.2 * (1 - v / 0.6))
                u = (px - (cx - w2)) / W
                band = clamp(1 - abs(d + 0.6 * s) / (0.9 * s))
                blend((1, 1, 1), c * ((1 - 0.5 * u) * (1 - v) * 0.5 + 0.16) * band)
                e = clamp(17 * s - math.hypot(px - ix, py - cy) + 0.5)
                if e > 0:
                    blend((0.96, 0.96, 0.96), e)
                    dm = min(seg((px, py), a, b) for a, b in segments)
                    blend((0.06, 0.06, 0.06), e * clamp(1.3 * s + 0.5 - dm))
            a = clamp(p[3])
            to = lambda x: int(clamp(rnd(x * 255), 0, 255))
            out += [to(min(a, max(p[2], 0))), to(min(a, max(p[1], 0))), to(min(a, max(p[0], 0))),
                    to(a)]
    return width, height, out


def write_png(path, width, height, bgra):
    rows = []
    for j in range(height):
        row = bytearray([0])
        for i in range(width):
            b, g, r, a = bgra[(j * width + i) * 4:(j * width + i) * 4 + 4]
            un = (lambda x: min(255, rnd(x * 255 / a))) if a else (lambda x: 0)
            row += bytes([un(r), un(g), un(b), a])
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


ours = open(sys.argv[1], "rb").read()
scale, failure = float(sys.argv[2]), sys.argv[3] == "1"
width, height, expected = paint(scale, failure)
assert len(ours) == width * height * 4, f"size {len(ours)} for {width}x{height}"
worst = max(abs(a - b) for a, b in zip(ours, expected))
write_png(sys.argv[4], width, height, ours)
assert worst <= 1, f"largest difference {worst}"
print(f"ok {width}x{height} largest difference {worst}")
