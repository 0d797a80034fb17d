"""Failures, checks and bounded waits: every wait of the tooling ends."""

import time

# The exit status that tells ctest a test was skipped.
SKIP = 77
# Seconds within which something the program shows is expected to appear.
APPEAR = 20.0
# Seconds after which something that did not happen is taken not to happen.
SETTLE = 1.0


class Failure(Exception):
    """A check that did not hold, or a wait that ran out."""


def check(condition, message):
    """Raises Failure(message) unless `condition` holds."""
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=APPEAR, interval=0.1):
    """Polls `probe` until it returns something true and returns that; raises
    Failure after `timeout` seconds. An exception in `probe` counts as a
    false answer: what is probed may be going away mid-probe."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def wait_until(probe, timeout, interval=0.1):
    """Polls `probe` until it is true; False when `timeout` seconds pass first."""
    try:
        wait_for("", probe, timeout, interval)
    except Failure:
        return False
    return True
