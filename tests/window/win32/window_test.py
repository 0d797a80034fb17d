#!/usr/bin/python3
"""The updater's real window under Wine, driven as a person would.

WindowDriver.exe, a small Win32 program running in the same Wine session,
finds the window, reads its caption and controls, presses the button and the
message boxes, and says what it sees one fact a line; screenshots of the
session's X display are kept as artefacts. A small HTTP server on a loopback
port plays the update server that the loopback build is made for.

The Wine session (prefix, display, code page 936) comes from the environment
that tests/wine/session gives; without a display and a prefix the test is
skipped (exit 77).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # no cache files beside the sources

from updatetool.loopback_server import UpdateServer  # noqa: E402
from updatetool.ports import nothing_listens  # noqa: E402
from updatetool.texts import (  # noqa: E402
    ALREADY_NEWEST, BOX_CAPTION, CAPTION, CHECK_BUTTON, CHECK_NETWORK_ERROR, DOWNLOAD_DONE,
    DOWNLOAD_NETWORK_ERROR, MANIFEST_PATH, NEW_VERSION_FOUND, UPDATE_SUCCEEDED, download_label)
from updatetool.waiting import SETTLE, SKIP, Failure, check, wait_for  # noqa: E402
from updatetool.wine_driver import WINE_APPEAR as APPEAR  # noqa: E402
from updatetool.wine_driver import WineDriver, screenshot, wine_session_ready  # noqa: E402

# The driver's own waits, in milliseconds.
APPEAR_MS = int(APPEAR * 1000)


class Session:
    """One scenario: a program folder with the loopback build, the program
    under Wine, the driver, maybe a server."""

    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="update-win32-window-")
        self.environment = dict(os.environ)
        self.log = open(os.path.join(args.artifacts, f"Win32-{args.scenario}.log"), "wb")
        self.server = None
        self.process = None
        self.folder = None
        self.updater = None
        self.driver = None  # the updater's WindowTool, once started

    def serve(self, manifest):
        root = os.path.join(self.work, "server")
        folder = os.path.join(root, MANIFEST_PATH.lstrip("/").rsplit("/", 1)[0])
        os.makedirs(folder)
        with open(os.path.join(folder, "update.ini"), "w", encoding="utf-8") as file:
            file.write(manifest)
        self.server = UpdateServer(root, self.args.port)

    def path(self, name):
        return os.path.join(self.folder, os.fsencode(name))

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as file:
            file.write(text)

    def start(self, folder_name=b"program", version="1.0.0", main_program=None):
        """Lays out the program folder, starts the program and finds its window."""
        self.folder = os.path.join(os.fsencode(self.work), folder_name)
        os.makedirs(self.folder)
        executable = os.path.join(self.folder, b"update.exe")
        shutil.copy2(self.args.program, executable)
        self.write("version.ini", f"[update]\nVersion={version}\n")
        if main_program:
            shutil.copy2(main_program, self.path("Tolvier.exe"))
        # Started from another folder: the program must find its files by its own place.
        self.updater = WineDriver(self.args.wine, self.args.window_driver, self.log)
        self.process = self.updater.start(executable, "/", self.environment, self.log)
        self.driver = self.updater.tool
        self.updater.wait_main_window(APPEAR)
        return self.driver.facts("window")

    def running(self):
        return self.process.poll() is None

    def screenshot(self, name):
        path = os.path.join(self.args.artifacts, f"Win32-{self.args.scenario}-{name}.png")
        check(screenshot(path, self.environment), f"no screenshot {path}")
        return path

    def box(self, text_wanted):
        """Waits for a message box; checks its caption and, if given, its text."""
        box = self.driver.facts(f"box {APPEAR_MS}")
        check(box["box-caption"] == BOX_CAPTION, f"box caption {box['box-caption']!r}, not {BOX_CAPTION!r}")
        if text_wanted is not None:
            check(box["box-text"] == text_wanted,
                  f"the box shows {box['box-text']!r}, not {text_wanted!r}")
        check(box["window-enabled"] == "0", "the main window takes input while a box is open")
        check(box["box-owner-is-window"] == "1", "the box is not owned by the main window")
        return box

    def close_and_expect_end(self):
        self.driver.run("close")
        self.driver.run(f"wait-gone {APPEAR_MS}")
        self.expect_end()

    def expect_end(self):
        try:
            status = self.process.wait(timeout=APPEAR)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {APPEAR:.0f} s")
        check(status == 0, f"the program ended with status {status}, not 0")

    def close(self):
        if self.driver is not None:
            self.driver.close()
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        if self.server is not None:
            self.server.close()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


# --- the scenarios -------------------------------------------------------------

def scenario_start(session):
    """The window as it opens, and a close while nothing runs."""
    window = session.start()
    check(window["caption"] == CAPTION, f"caption {window['caption']!r}")
    check(window["class"] == "TMainForm", f"window class {window['class']!r}")
    check(window["outer"].split()[:2] == ["362", "236"],
          f"the window's outer corner is at {window['outer']}, not at 362 236")
    check(window["client"] == "359 82", f"client area {window['client']}, not 359 82")
    check(window["visible"] == "1" and window["enabled"] == "1", "the window is not usable")
    # The application title, not the window's caption, owns the taskbar entry.
    check(window["owner-caption"] == BOX_CAPTION,
          f"the main window's owner is captioned {window['owner-caption']!r}, not {BOX_CAPTION!r}")
    check(window["owner-taskbar"] == "1" and window["owner-size"] == "0 0",
          f"the application window: taskbar {window['owner-taskbar']}, size {window['owner-size']}")
    frame = {key: window[key] for key in ("caption-bar", "system-menu", "minimize-box",
                                          "maximize-box", "sizing-frame")}
    check(frame == {"caption-bar": "1", "system-menu": "1", "minimize-box": "1",
                    "maximize-box": "0", "sizing-frame": "0"},
          f"frame {frame}: want a fixed frame with close and minimise, no maximise")
    resources = session.driver.run(f"resources {session.path('update.exe').decode('utf-8')}")
    for fact in ("icon MAINICON width=32 height=32 bits=32", "manifest 1",
                 "version ProductName=Quenlark", "version FileVersion=1.0.0"):
        check(fact in resources, f"the program file lacks {fact!r}: {resources}")

    button = window["Button"]
    check(button["text"] == CHECK_BUTTON, f"button caption {button['text']!r}")
    check((button["x"], button["y"], button["w"], button["h"]) == ("136", "48", "89", "25"),
          f"check button at {button}")
    check(button["visible"] == "1" and button["tabstop"] == "1", f"check button {button}")
    check(button["default"] == "1", "the focused check button lacks the default frame")
    bar = window["msctls_progress32"]
    check((bar["x"], bar["y"], bar["w"], bar["h"]) == ("16", "16", "329", "17"),
          f"progress bar at {bar}")
    check((bar["min"], bar["max"], bar["pos"]) == ("0", "100", "0"), f"progress bar {bar}")
    check(bar["tabstop"] == "0" and bar["smooth"] == "0", f"progress bar {bar}")
    label = window["Static"]
    check(label["text"] == "" and (label["x"], label["y"]) == ("35", "48"), f"label {label}")
    focus = session.driver.run("focus")
    check(focus == [f"focus Button id={button['id']} text={CHECK_BUTTON}"],
          f"the focus is on {focus}, not on the check button")

    session.screenshot("window")

    # Minimised, the program goes to its taskbar entry whole; restored from
    # there, the window comes back with the focus where it was.
    def window_when(what, visible, minimized):
        def probe():
            window = session.driver.facts("window")
            return window["visible"] == visible and window["owner-minimized"] == minimized
        wait_for(what, probe, timeout=APPEAR)

    session.driver.run("minimize")
    window_when("the window to go with its minimised taskbar entry", "0", "1")
    session.driver.run("restore")
    window_when("the window to come back with its taskbar entry", "1", "0")
    focus = session.driver.run("focus")
    check(focus == [f"focus Button id={button['id']} text={CHECK_BUTTON}"],
          f"after the restore the focus is on {focus}, not on the check button")
    session.close_and_expect_end()


def scenario_no_update(session):
    """Enter starts the check; the newest version is installed; the button comes
    back (without the focus, which it lost when hidden) and a click on it
    checks again."""
    session.serve("[update]\nVersion=2.0.0\n[updatelist]\nup1=Tolvier.exe\n")
    session.start(version="2.0.0")
    os.makedirs(session.path("update"))  # left over from an earlier run
    session.write("update/stale.txt", "old")

    session.driver.run("key RETURN")
    box = session.box(ALREADY_NEWEST)
    check(box["box-buttons"] == ["OK"], f"box buttons {box['box-buttons']}, not ['OK']")
    check(box["box-icon"] == "0", "the message box shows an icon")
    window = session.driver.facts("window")
    check(window["Button"]["visible"] == "0", "the check button is visible under the box")
    session.screenshot("box")
    session.driver.run("press")
    session.driver.run(f"wait-button 1 {APPEAR_MS}")
    check(not os.path.exists(session.path("update")), "the update folder is still there")
    check(session.server.requests == [("GET", MANIFEST_PATH)],
          f"requests {session.server.requests}")
    focus = session.driver.run("focus")
    check(focus == ["focus window"], f"focus after the check: {focus}")
    button = session.driver.facts("window")["Button"]
    check(button["default"] == "0", "the check button wears the default frame without the focus")
    session.screenshot("after")

    # The button again, clicked this time: the whole check runs again.
    session.driver.run("click")
    session.box(ALREADY_NEWEST)
    session.driver.run("press")
    session.driver.run(f"wait-button 1 {APPEAR_MS}")
    check(session.server.requests == [("GET", MANIFEST_PATH)] * 2,
          f"requests {session.server.requests}")
    session.close_and_expect_end()


def scenario_network_error(session):
    """No server: Space starts the check; the failure leaves the button hidden;
    closing the window while the box is open does nothing, and ends the
    program after."""
    check(nothing_listens(session.args.port),
          f"something listens on 127.0.0.1:{session.args.port}; no server must answer here")
    session.start()
    session.driver.run("key SPACE")
    box = session.box(CHECK_NETWORK_ERROR)
    check(box["box-buttons"] == ["OK"], f"box buttons {box['box-buttons']}")
    session.screenshot("box")

    session.driver.run("close")
    time.sleep(SETTLE)
    check(session.running(), "closing the window behind the box ended the program")

    session.driver.run("press")
    time.sleep(SETTLE)
    check(session.running(), "the program ended without being closed")
    window = session.driver.facts("window")
    check(window["Button"]["visible"] == "0", "the check button came back after a failure")
    check(not os.path.exists(session.path("update")), "an update folder was created")
    session.close_and_expect_end()


def scenario_error_box(session):
    """Saving the manifest fails (a file stands where the update folder would):
    the error box shows it with a stop icon, the program folder's GBK name
    readable, waits, and the window stays, its button hidden."""
    session.serve("[update]\nVersion=2.0.0\n")
    # Windows names it in the ANSI code page; 系, 统 and 路 are GBK pairs that
    # are well-formed UTF-8 as well (CF B5, CD B3, C2 B7).
    folder_name = "程序-系统路径"
    session.start(folder_name=os.fsencode(folder_name))
    session.write("update", "a file, not a folder")

    session.driver.run("click")
    box = session.box(None)
    text = box["box-text"]
    check(text.startswith('Cannot create file "') and "update.ini" in text and
          text.endswith("."), f"error box text {text!r}")
    check(f"\\{folder_name}\\update\\update.ini" in text,
          f"the program folder's name is not readable in {text!r}")
    check(box["box-icon"] == "1", "the error box has no stop icon")
    session.screenshot("box")
    time.sleep(SETTLE)
    session.driver.facts(f"box {APPEAR_MS}")  # still there: it waits for the user

    session.driver.run("press")
    time.sleep(SETTLE)
    check(session.running(), "the program ended after the error box")
    window = session.driver.facts("window")
    check(window["Button"]["visible"] == "0", "the check button came back after an error")
    session.close_and_expect_end()


def scenario_close_while_waiting(session):
    """Closing the window while the check waits for the server: the window
    stays, the check goes on, its box closes by itself, and the program ends
    with status 0."""
    session.serve("[update]\nVersion=1.0.0\n")
    session.server.release.clear()
    session.start()

    session.driver.run("click")
    wait_for("the manifest request", lambda: session.server.requests, timeout=APPEAR)
    session.driver.run("close")
    time.sleep(SETTLE)
    window = session.driver.facts("window")
    check(window["visible"] == "1", "the window went away on the close request")
    check(session.running(), "the program ended while the check was waiting")

    session.server.release.set()
    session.driver.run(f"wait-gone {APPEAR_MS}")
    session.expect_end()
    check(session.server.requests == [("GET", MANIFEST_PATH)],
          f"requests {session.server.requests}")


def scenario_download_failure(session):
    """A newer version whose second file is missing on the server: the first
    file moves the progress bar and shows on the label, in the label's own
    font, widened to the right from its place; the failure's message waits;
    the button stays hidden."""
    session.serve("[update]\nVersion=2.0.0\n[updatelist]\nup1=a.txt\nup2=missing.txt\n")
    base = os.path.join(session.work, "server", MANIFEST_PATH.lstrip("/").rsplit("/", 1)[0])
    with open(os.path.join(base, "a.txt"), "wb") as file:
        file.write(b"x" * 100)
    session.start()

    session.driver.run("click")
    session.box(NEW_VERSION_FOUND)
    session.driver.run("press")
    session.box(DOWNLOAD_NETWORK_ERROR)
    window = session.driver.facts("window")
    label = window["Static"]
    check(label["text"] == download_label(2, 1), f"the label shows {label['text']!r}")
    check((label["x"], label["y"]) == ("35", "48") and int(label["w"]) > 7,
          f"the label is at {label}: want it at 35 48, widened to its text")
    bar = window["msctls_progress32"]
    # 100 bytes are 20 steps of 5; the bar holds the last one.
    check(bar["pos"] == "20" and int(bar["max"]) >= 20, f"progress bar {bar}")
    check(window["Button"]["visible"] == "0", "the check button is visible during the download")
    session.screenshot("box")

    session.driver.run("press")
    time.sleep(SETTLE)
    check(session.running(), "the program ended after the failure's message")
    check(("GET", "/quorvicomdata/update/tolvier/missing.txt") not in session.server.requests,
          f"the missing file was fetched after its HEAD failed: {session.server.requests}")
    session.screenshot("after")
    session.close_and_expect_end()


def scenario_update(session):
    """A newer version: every box waits for the user, the window shows the
    download, the files are installed, the main program is started again, and
    the program ends by itself, its quit request made from inside the
    handler, with status 0."""
    content = "new data\n" * 100
    session.serve("[update]\nVersion=2.0.0\n[updatelist]\nup1=data.txt\n")
    base = os.path.join(session.work, "server", MANIFEST_PATH.lstrip("/").rsplit("/", 1)[0])
    with open(os.path.join(base, "data.txt"), "w") as file:
        file.write(content)
    mark = os.path.join(session.work, "restarted.mark")
    # The stand-in names the mark's file in Windows' terms: Wine's drive Z: is /.
    session.environment.update(TOLVIER_STUB_MARK="Z:" + mark, TOLVIER_STUB_SECONDS="10")
    session.start(version="1.0.0", main_program=session.args.main_program)
    session.write("data.txt", "old data\n")

    session.driver.run("key RETURN")
    session.box(NEW_VERSION_FOUND)
    session.driver.run("press")

    session.box(DOWNLOAD_DONE)
    window = session.driver.facts("window")
    check(window["Static"]["text"] == download_label(1, 1), f"the label shows {window['Static']}")
    bar = window["msctls_progress32"]
    check(bar["pos"] != "0" and bar["pos"] == bar["max"], f"the progress bar is not full: {bar}")
    check(window["Button"]["visible"] == "0", "the check button is visible during the update")
    session.screenshot("downloaded")
    time.sleep(SETTLE)
    session.driver.facts(f"box {APPEAR_MS}")  # it waits for the user
    session.driver.run("press")

    session.box(UPDATE_SUCCEEDED)
    with open(session.path("data.txt"), encoding="utf-8") as file:
        check(file.read() == content, "the downloaded file was not installed")
    session.driver.run("press")

    session.driver.run(f"wait-gone {APPEAR_MS}")
    session.expect_end()
    check(not os.path.exists(session.path("update")), "the update folder is still there")
    with open(session.path("version.ini"), encoding="utf-8") as file:
        check("2.0.0" in file.read(), "the new version was not recorded")
    started = wait_for("the main program to be started again",
                       lambda: os.path.exists(mark) and open(mark).read(), timeout=APPEAR)
    fields = dict(field.split("=", 1) for field in started.splitlines()[0].split("\t"))
    check(fields["exe"].lower().endswith("\\program\\tolvier.exe"),
          f"started {fields['exe']!r}, not the program folder's Tolvier.exe")


SCENARIOS = {
    "Start": scenario_start,
    "NoUpdate": scenario_no_update,
    "NetworkError": scenario_network_error,
    "ErrorBox": scenario_error_box,
    "CloseWhileWaiting": scenario_close_while_waiting,
    "DownloadFailure": scenario_download_failure,
    "Update": scenario_update,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--system", choices=["wine"], default="wine")
    parser.add_argument("--wine", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--window-driver", required=True)
    parser.add_argument("--main-program", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if not wine_session_ready():
        print("no Wine session (DISPLAY and WINEPREFIX): skipped")
        return SKIP
    os.makedirs(args.artifacts, exist_ok=True)
    session = Session(args)
    try:
        SCENARIOS[args.scenario](session)
    except Failure as failure:
        print(f"FAILED {args.scenario}: {failure}")
        try:
            print("screenshot:", session.screenshot("failure"))
        except Exception:  # the display may be what failed
            pass
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        session.close()
    print(f"passed {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
