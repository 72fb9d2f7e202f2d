# Prints what library.json (argv[1]) holds of each clip id in argv[2:]: favourite mark,
# collections, markers and whether it has an index entry. Python's json as the outside reader.
import json
import sys

with open(sys.argv[1], encoding="utf-8") as file:
    state = json.load(file)
for clip in sys.argv[2:]:
    collections = [c["id"] for c in state["collections"] if clip in c["clips"]]
    print(f"{clip}: favorite={clip in state['favorites']} collections={collections} "
          f"markers={state['markers'].get(clip, [])} indexed={clip in state['index']}")
