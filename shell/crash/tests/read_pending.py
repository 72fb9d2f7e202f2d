#!/usr/bin/env python3
"""Reads a crash_pending answer with Python's json and prints each object's keys, in order, and
its values, one object per line: key=value;key=value."""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    answer = json.load(f)
for entry in answer:
    print(";".join(f"{key}={value}" for key, value in entry.items()))
