# Prints the lines of the UTF-8 file argv[1] in the order of sorted(key=str.lower), Python's
# Unicode lower-casing as the outside oracle.
import sys

with open(sys.argv[1], encoding="utf-8", newline="") as file:
    titles = file.read().split("\n")
sys.stdout.buffer.write("\n".join(sorted(titles, key=str.lower)).encode("utf-8"))
