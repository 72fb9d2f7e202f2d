"""Prints the member names, in order, of each JSON object in the answers given as files: one
line per object, the path to it first ("$" is the answer itself)."""
import json
import sys


def walk(path, value):
    if isinstance(value, dict):
        print(path, ",".join(value.keys()))
        for key, member in value.items():
            walk(f"{path}.{key}", member)
    elif isinstance(value, list):
        for index, item in enumerate(value[:1]):
            walk(f"{path}[{index}]", item)


for name in sys.argv[1:]:
    with open(name, encoding="utf-8") as answer:
        walk("$", json.load(answer))
