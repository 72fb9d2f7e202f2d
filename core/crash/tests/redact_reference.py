#!/usr/bin/env python3
"""An independent transcription of the privacy filter, kept plain: the leftward path scan as
written, one pass per stage. Used as the oracle of the differential test.

    redact_reference.py generate SEED COUNT OUT   writes COUNT generated lines to OUT
    redact_reference.py redact PROFILE USER COMPUTER IN OUT
        redacts each line of IN into OUT; an argument "-" means the value is absent
"""
import random
import sys

EXTENSIONS = ["mp4", "mkv", "mov", "avi", "webm", "m4v", "ts", "flv", "wmv", "mp3", "m4a",
              "aac", "wav", "flac", "ogg", "opus", "png", "jpg", "jpeg", "gif", "bmp", "webp"]
STOP = set(b'\n"<>|')
WHITE = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007" \
        "\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"


def alnum(b):
    return (0x30 <= b <= 0x39) or (0x41 <= b <= 0x5A) or (0x61 <= b <= 0x7A)


def letter(b):
    return (0x41 <= b <= 0x5A) or (0x61 <= b <= 0x7A)


def word(b):
    return alnum(b) or b == 0x5F or b >= 0x80


def lower_ascii(data):
    return bytes(b + 32 if 0x41 <= b <= 0x5A else b for b in data)


def byte_at(data, k):
    """The byte at k, or None outside the text (never Python's negative indexing)."""
    return data[k] if 0 <= k < len(data) else None


def stage1(text):
    low = lower_ascii(text)
    n = len(text)
    accepted = []
    cursor = 0
    while True:
        i = low.find(b".", cursor)
        if i < 0:
            break
        ext = None
        for e in EXTENSIONS:
            eb = e.encode()
            end = i + 1 + len(eb)
            if low[i + 1:end] == eb and end <= n and (end == n or not alnum(low[end])):
                ext = e
                break
        if ext is None:
            cursor = i + 1
            continue
        end = i + 1 + len(ext)
        cursor = end
        if i == 0:
            continue
        tilde = dbl = slash = None
        start = None
        k = i - 1
        while k >= 0:
            b = low[k]
            if b in STOP:
                break
            if letter(b) and byte_at(low, k + 1) == ord(":") and byte_at(low, k + 2) in (
                    ord("\\"), ord("/")) and (k == 0 or not alnum(low[k - 1])):
                start = k
                break
            if b == ord("\\") and byte_at(low, k - 1) == ord("\\"):
                dbl = k - 1
            if tilde is None and b in (ord("\\"), ord("/")) and byte_at(low, k - 1) == ord("~") \
                    and (k - 1 == 0 or not alnum(low[k - 2])):
                tilde = k - 1
            if slash is None and b == ord("/"):
                if k == 0:
                    slash = 0
                elif low[k - 1] in (ord("\t"), ord(" "), ord("("), ord("=")):
                    slash = k
            k -= 1
        if start is None:
            start = dbl if dbl is not None else tilde if tilde is not None else slash
        if start is None:
            continue
        if accepted and start < accepted[-1][1]:
            continue
        accepted.append((start, end, ext))
    out = bytearray()
    pos = 0
    for start, end, ext in accepted:
        out += text[pos:start] + b"<path>." + ext.encode()
        pos = end
    out += text[pos:]
    return bytes(out)


def local_byte(b):
    return alnum(b) or b in b"%+-._"


def domain_byte(b):
    return alnum(b) or b in b"-."


def stage2(text):
    out = bytearray()
    q = 0
    scan = 0
    while True:
        a = text.find(b"@", scan)
        if a < 0:
            break
        ls = a
        while ls > q and local_byte(text[ls - 1]):
            ls -= 1
        de = a + 1
        while de < len(text) and domain_byte(text[de]):
            de += 1
        while de > a + 1 and text[de - 1] == ord("."):
            de -= 1
        domain = text[a + 1:de]
        if ls < a and domain and not domain.startswith(b".") and b"." in domain:
            out += text[q:ls] + b"<email>"
            q = de
            scan = de
        else:
            scan = a + 1
    out += text[q:]
    return bytes(out)


def sequence_length(text, at):
    """Bytes of the UTF-8 sequence at `at` (1 for a stray byte)."""
    b = text[at]
    want = 1 if b < 0x80 else 2 if 0xC2 <= b <= 0xDF else 3 if 0xE0 <= b <= 0xEF \
        else 4 if 0xF0 <= b <= 0xF4 else 1
    try:
        text[at:at + want].decode("utf-8")
        return want
    except UnicodeDecodeError:
        return 1


def replace_ignoring_case(text, needle, token, whole):
    if not needle:
        return text
    lt, ln = lower_ascii(text), lower_ascii(needle)
    out = bytearray()
    pos = 0
    at = 0
    while True:
        d = lt.find(ln, at)
        if d < 0:
            break
        e = d + len(needle)
        if whole and not ((d == 0 or not word(text[d - 1])) and (e == len(text) or not word(text[e]))):
            at = d + sequence_length(text, d)
            continue
        out += text[pos:d] + token
        pos = e
        at = e
    out += text[pos:]
    return bytes(out)


def trim(s):
    return s.strip(WHITE)


def profile_forms(profile):
    if profile is None:
        return []
    p = profile.rstrip("\\/")
    if len(p.encode()) <= 2:
        return []
    c = p.replace("/", "\\")
    forms = [p, p.replace("\\", "/"), c, c.replace("\\", "\\\\")]
    forms.sort(key=lambda f: -len(f.encode()))  # stable: equal lengths keep a, b, c, d
    kept = []
    for f in forms:
        if not kept or kept[-1] != f:
            kept.append(f)
    return [f.encode() for f in kept]


def name_rules(user, computer):
    rules = []
    for name, token in ((user, b"<user>"), (computer, b"<pc>")):
        if name is not None and len(trim(name)) > 2:
            rules.append((trim(name).encode(), token))
    return rules


def redact(text, forms, rules):
    text = stage2(stage1(text))
    for f in forms:
        text = replace_ignoring_case(text, f, b"~", False)
    for name, token in rules:
        text = replace_ignoring_case(text, name, token, True)
    return text


# Pieces the generator mixes; chosen to hit every rule of the path scan, the addresses and the
# names, with separators and stop bytes between them.
PIECES = [
    "C:\\Users\\Ann Lee\\Videos\\", "c:/users/ann lee/", "D:\\Games\\", "\\\\server\\share\\",
    "C:\\\\Users\\\\Ann Lee\\\\", "~/clips/", "~\\x\\", "/home/ann/", "=/tmp/", "(/a/",
    "http://example.com/v/", "a~/b/", "x:\\", "9:\\", "ab:\\",
    "clip", "Clip One", "game_2024", "a.b", ".", "..", "x", "-", "_", "é", "日本", "\t", " ",
    ".mp4", ".MP4", ".mp4x", ".mp4_1", ".mp4.part", ".ts", ".jpeg", ".webm", ".ogg", ".MkV",
    ".Png", ".m4a", ".wav", "\"", "<", ">", "|", "(", ")", "=", ":", "\\", "/", "~", "'",
    "ann@example.com", "a.b+c@mail.co.uk", "x@localhost", "@nobody.com", "me@host.", "q@.x.y",
    "ann", "Ann", "ANN", "annex", "ann_", "Ann'", "desk", "DESKTOP-42", "desktop-42x",
    "C:\\Users\\Ann", "C:/Users/Ann", "C:\\\\Users\\\\Ann", "c:\\users\\ann", "C:\\Users\\Ann\\",
]


def generate(seed, count):
    rng = random.Random(seed)
    lines = []
    for _ in range(count):
        lines.append("".join(rng.choice(PIECES) for _ in range(rng.randint(1, 14))))
    return lines


def optional_arg(value):
    return None if value == "-" else value


def main():
    if sys.argv[1] == "generate":
        seed, count, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
        with open(out, "wb") as f:
            f.write("\n".join(generate(seed, count)).encode())
        return 0
    profile, user, computer = (optional_arg(a) for a in sys.argv[2:5])
    forms = profile_forms(profile)
    rules = name_rules(user, computer)
    with open(sys.argv[5], "rb") as f:
        lines = f.read().split(b"\n")
    with open(sys.argv[6], "wb") as f:
        f.write(b"\n".join(redact(line, forms, rules) for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
