"""Python's json as an independent reader of games databases: for each text of the file (texts
separated by NUL bytes) prints "accept" or "refuse". Keys given twice and the non-standard
constants NaN and Infinity are refused; trailing text is refused by json.loads itself."""

import json
import sys


def no_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return dict(pairs)


def refuse_constant(name):
    raise ValueError(name)


with open(sys.argv[1], "rb") as texts:
    for text in texts.read().split(b"\0"):
        try:
            json.loads(text.decode("utf-8"), object_pairs_hook=no_duplicates,
                       parse_constant=refuse_constant)
            print("accept")
        except ValueError:
            print("refuse")
