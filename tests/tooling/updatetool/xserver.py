"""An X server of the tooling's own (Xvfb) for runs without a display."""

import os
import subprocess

from .waiting import wait_until


def start_xvfb(work):
    """Starts Xvfb (1280 x 1024 x 24, no TCP) with its log in `work`/xvfb.log
    and returns (process, ":N") once it accepts connections; (process, None)
    when it did not within 10 s. Xvfb picks a free display number itself and
    writes it to a file descriptor once it is ready."""
    display_file = os.path.join(work, "xvfb.display")
    with open(display_file, "wb") as numbers, \
            open(os.path.join(work, "xvfb.log"), "wb") as log:
        fd = numbers.fileno()
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(fd,))

    def number():
        with open(display_file, encoding="ascii", errors="replace") as f:
            return "".join(c for c in f.read() if c.isdigit())

    if not wait_until(number, 10):
        return process, None
    return process, ":" + number()
