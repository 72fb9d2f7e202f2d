"""Checks our settings TOML with Python's own TOML 1.0 reader.

Usage: toml_oracle.py TOML_TEXTS JSON_TEXTS
TOML_TEXTS holds TOML documents, each ended by a NUL byte; JSON_TEXTS holds the compact JSON form
of the same records, one per line. Every document must parse with tomllib and give the same
value as the JSON form, except that an absent option is null in JSON and has no key in TOML.
Prints "ok N" for N matching pairs, or the first difference.
"""

import json
import sys
import tomllib


def without_nulls(value):
    if isinstance(value, dict):
        return {key: without_nulls(item) for key, item in value.items() if item is not None}
    if isinstance(value, list):
        return [without_nulls(item) for item in value]
    return value


def main(toml_path, json_path):
    with open(toml_path, "rb") as file:
        documents = file.read().split(b"\0")[:-1]
    with open(json_path, "rb") as file:
        records = file.read().decode("utf-8").split("\n")[:-1]
    if len(documents) != len(records):
        print(f"{len(documents)} TOML documents but {len(records)} JSON records")
        return 1
    for index, (document, record) in enumerate(zip(documents, records)):
        try:
            from_toml = tomllib.loads(document.decode("utf-8"))
        except (UnicodeDecodeError, tomllib.TOMLDecodeError) as error:
            print(f"document {index} is not TOML: {error}\n{document!r}")
            return 1
        from_json = without_nulls(json.loads(record))
        if from_toml != from_json:
            print(f"document {index} differs\nTOML: {from_toml!r}\nJSON: {from_json!r}")
            return 1
    print(f"ok {len(documents)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
