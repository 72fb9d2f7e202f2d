"""A program loads none of the libraries it must not: the shared objects the dynamic loader
resolves for it (ldd, the loader's own list, transitive ones included) are matched against the
given name fragments.

usage: loaded_libraries.py PROGRAM FRAGMENT...
"""
import os
import subprocess
import sys


def main():
    program, fragments = sys.argv[1], sys.argv[2:]
    listing = subprocess.run(["ldd", program], capture_output=True, text=True, timeout=30,
                             check=True).stdout
    names = [os.path.basename(line.split()[0]) for line in listing.splitlines() if line.strip()]
    unwanted = sorted(name for name in names if any(f in name for f in fragments))
    ok = bool(names) and not unwanted
    print(f"{'ok  ' if ok else 'FAIL'} {os.path.basename(program)} loads {len(names)} shared "
          f"objects, none of {fragments}: {unwanted or names}", flush=True)
    return 0 if ok else 1


sys.exit(main())
