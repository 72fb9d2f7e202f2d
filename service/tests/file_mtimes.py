# Prints "name int(os.stat().st_mtime)" for each file of the folder argv[1], sorted by name:
# Python's reading of the last-write times as the outside oracle.
import os
import sys

for name in sorted(os.listdir(sys.argv[1])):
    print(name, int(os.stat(os.path.join(sys.argv[1], name)).st_mtime))
