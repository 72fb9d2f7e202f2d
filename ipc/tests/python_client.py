#!/usr/bin/env python3
"""An independent client of the pipe's Unix socket, sharing no code with the real one.

usage: python_client.py SOCKET REQUESTS_FILE

REQUESTS_FILE holds a JSON array of {"send": text, "lines": n}: for each, one connection is
opened, the text is sent as it is, and n answer lines are read. Prints a JSON array with, per
request, the list of answers, each {"raw": line without trailing white space, "parsed": value}.
"""
import json
import socket
import sys

# Unicode White_Space (Python's str.isspace differs: it also counts U+001C..U+001F).
WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + \
    "\u2028\u2029\u202f\u205f\u3000"


def read_line(conn, pending):
    while b"\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            return pending, b""
        pending += chunk
    line, _, rest = pending.partition(b"\n")
    return line, rest


def main():
    path, requests_file = sys.argv[1], sys.argv[2]
    with open(requests_file, encoding="utf-8") as f:
        requests = json.load(f)
    results = []
    for request in requests:
        answers = []
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
            conn.connect(path)
            conn.sendall(request["send"].encode("utf-8"))
            pending = b""
            for _ in range(request["lines"]):
                line, pending = read_line(conn, pending)
                text = line.decode("utf-8").rstrip(WHITE_SPACE)
                answers.append({"raw": text, "parsed": json.loads(text)})
        results.append(answers)
    json.dump(results, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
