"""The program never reads an update server, key or CA from its environment; the update test
build does. Read from the executables' bytes: the variable names must be absent from the program
and present in the test build (which shows the search finds them when they are there).

usage: update_source_of_builds.py PROGRAM UPDATE_TEST_PROGRAM
"""
import sys

NAMES = (b"NURVO_UPDATE_TEST_BASE", b"NURVO_UPDATE_TEST_KEY", b"NURVO_UPDATE_TEST_CA_FILE")


def names_in(path):
    with open(path, "rb") as file:
        data = file.read()
    return [name.decode() for name in NAMES if name in data]


def main():
    program, test_program = sys.argv[1:3]
    in_program = names_in(program)
    in_test = names_in(test_program)
    failed = False
    for ok, what in ((not in_program, f"the program holds none of them ({in_program})"),
                     (len(in_test) == len(NAMES), f"the update test build holds all ({in_test})")):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        failed |= not ok
    return 1 if failed else 0


sys.exit(main())
