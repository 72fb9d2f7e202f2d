"""What every script test shares: counted ok/FAIL checks, and waiting for a condition.

    check = Checks()
    check(value == 3, "the value is 3")
    sys.exit(1 if check.failures else 0)
"""
import time


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            self.failures.append(what)
        return condition


def wait_for(condition, seconds, step=0.05):
    """The first true value of condition() within `seconds`, or its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)
