# Prints storage.clips_dir of a config.toml, read by Python's own TOML reader.
import sys
import tomllib

with open(sys.argv[1], "rb") as f:
    print(tomllib.load(f)["storage"]["clips_dir"], end="")
