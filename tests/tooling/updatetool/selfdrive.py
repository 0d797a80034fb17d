"""Drives the demo's updater in a display nobody looks at, as a person would.

Starts update.exe, presses Enter on its button "检查更新", then Enter on every
message box, printing what each box says and keeping a screenshot of each
step. Ends when the updater ends, or when nothing has happened for 30 s
(the updater then waits for something no person will do: it is ended). Every
wait is bounded; the whole run takes at most 3 minutes.

Run as `python3 -m updatetool.selfdrive` inside `dbus-run-session` (the
boxes are read through the accessibility bus), with $DISPLAY set. Exit
status: the updater's (128 + the signal's number when a signal ended it), or
1 when it had to be ended.
"""

import argparse
import os
import signal
import sys
import time

from .waiting import Failure

IDLE = 30
TOTAL = 180


def drive(driver, updater, shots, output):
    """Runs the updater `updater` with `driver` (an UpdaterDriver), keeping
    screenshots in the folder `shots` (numbered after those already there)
    and its output in the file `output`; returns the exit status described
    above."""
    number = 0

    def shot(name):
        nonlocal number
        number += 1
        path = os.path.join(shots, f"{number:02d}-{name}.png")
        if driver.screenshot(path):
            print(f"  screenshot: {os.path.basename(path)}", flush=True)

    with open(output, "wb") as out:
        process = driver.start(updater, os.path.dirname(shots), output=out)
    print(f"update.exe runs (pid {process.pid})", flush=True)
    try:
        driver.wait_main_window()
        time.sleep(0.3)  # lets the window paint before the screenshot
        print('The window "Quenlark 升级程序 V1.0" is shown.', flush=True)
        shot("window")
        print('Pressing Enter on the focused button "检查更新".', flush=True)
        driver.press_check_button()

        boxes = 0
        quiet_since = time.monotonic()
        deadline = time.monotonic() + TOTAL
        while driver.running() and time.monotonic() < deadline:
            text = driver.box_text()
            if text:
                boxes += 1
                time.sleep(0.3)
                print(f"Message box {boxes}: {text}", flush=True)
                label = driver.label_text()
                if label:
                    print(f"  the window's label: {label}", flush=True)
                shot(f"message-{boxes}")
                driver.press_box_ok(timeout=10)
                print("  dismissed with Enter", flush=True)
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since > IDLE:
                print(f"Nothing happened for {IDLE} s and the updater still runs:"
                      " it stopped short of the end.", flush=True)
                shot("stopped")
                break
            time.sleep(0.1)
    except Failure as failure:
        print(f"Driving the window failed: {failure}", flush=True)
        shot("failure")
    finally:
        ended_here = driver.running()
        if ended_here:
            print("The updater did not end by itself; ending it.", flush=True)
            driver.end()
    if ended_here:
        return 1
    status = process.returncode
    if status < 0:
        print(f"update.exe was ended by signal {-status}"
              f" ({signal.Signals(-status).name})", flush=True)
        return 128 - status
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True, help="update.exe in the program folder")
    parser.add_argument("--shots", required=True, help="folder for the screenshots")
    parser.add_argument("--output", required=True, help="file for the updater's own output")
    args = parser.parse_args()
    from .gtk_driver import GtkDriver
    return drive(GtkDriver(), args.updater, args.shots, args.output)


if __name__ == "__main__":
    sys.exit(main())
