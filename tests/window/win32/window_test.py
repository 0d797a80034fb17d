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
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from window_test import (  # noqa: E402  the Linux test's server and checks
    ALREADY_NEWEST, BUTTON_CAPTION, CAPTION, DOWNLOAD_DONE, LABEL_ONE_OF_ONE, MANIFEST_PATH,
    NETWORK_ERROR, NEW_VERSION_FOUND, SKIP, TITLE, UPDATE_SUCCEEDED,
    Failure, UpdateServer, check, port_is_free, wait_for)

DOWNLOAD_FAILED = "网络出错，更新失败，请稍候更新！!"
LABEL_ONE_OF_TWO = "本次总共需要下载文件2个，已经下载1个"

# Every wait is bounded, in seconds; Wine starts programs slowly on a busy machine.
APPEAR = 60.0
SETTLE = 1.0
# The driver's own waits, in milliseconds.
APPEAR_MS = int(APPEAR * 1000)


class WindowDriver:
    """WindowDriver.exe as a child process: a command in, its facts out."""

    def __init__(self, wine, driver, environment, log):
        self.log = log
        self.process = subprocess.Popen([wine, driver], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log,
                                        env=environment)
        self.lines = []
        self.ready = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.log.write(("< " + line + "\n").encode("utf-8"))
            self.log.flush()
            with self.ready:
                self.lines.append(line)
                self.ready.notify_all()
        with self.ready:
            self.lines.append(None)
            self.ready.notify_all()

    def run(self, command, timeout=APPEAR + 30):
        """Runs `command`; returns its facts as lines; Failure on "error"."""
        name = command.split()[0]
        self.log.write(("> " + command + "\n").encode("utf-8"))
        self.process.stdin.write((command + "\n").encode("utf-8"))
        self.process.stdin.flush()
        facts = []
        deadline = time.monotonic() + timeout
        with self.ready:
            while True:
                while not self.lines:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise Failure(f"the driver did not finish {command!r}")
                    self.ready.wait(left)
                line = self.lines.pop(0)
                if line is None:
                    raise Failure(f"the driver ended during {command!r}")
                if line == "ok " + name:
                    return facts
                if line.startswith("error " + name + ":"):
                    raise Failure(f"{command}: {line.split(':', 1)[1].strip()}")
                facts.append(line)

    def facts(self, command):
        """The facts of `command` as a dict: first word to the rest of the line
        (for "control" lines, class name to the line's key=value pairs)."""
        result = {}
        for line in self.run(command):
            key, _, value = line.partition(" ")
            if key == "control":
                control_class, _, rest = value.partition(" ")
                fields, _, text = rest.partition(" text=")
                pairs = dict(field.split("=", 1) for field in fields.split())
                pairs["text"] = text
                result[control_class] = pairs
            elif key == "box-button":
                fields, _, text = value.partition(" text=")
                result.setdefault("box-buttons", []).append(text)
            else:
                result[key] = value
        return result

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(timeout=20)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(timeout=10)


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
        self.driver = None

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
        self.process = subprocess.Popen([self.args.wine, executable], cwd="/",
                                        env=self.environment, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.driver = WindowDriver(self.args.wine, self.args.driver, self.environment, self.log)
        self.driver.run(f"find {APPEAR_MS}")
        return self.driver.facts("window")

    def running(self):
        return self.process.poll() is None

    def screenshot(self, name):
        path = os.path.join(self.args.artifacts, f"Win32-{self.args.scenario}-{name}.png")
        subprocess.run(["import", "-window", "root", path], check=True, timeout=60,
                       env=self.environment, capture_output=True)
        return path

    def box(self, text_wanted):
        """Waits for a message box; checks its caption and, if given, its text."""
        box = self.driver.facts(f"box {APPEAR_MS}")
        check(box["box-caption"] == TITLE, f"box caption {box['box-caption']!r}, not {TITLE!r}")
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
    check(button["text"] == BUTTON_CAPTION, f"button caption {button['text']!r}")
    check((button["x"], button["y"], button["w"], button["h"]) == ("136", "48", "89", "25"),
          f"check button at {button}")
    check(button["visible"] == "1" and button["tabstop"] == "1", f"check button {button}")
    bar = window["msctls_progress32"]
    check((bar["x"], bar["y"], bar["w"], bar["h"]) == ("16", "16", "329", "17"),
          f"progress bar at {bar}")
    check((bar["min"], bar["max"], bar["pos"]) == ("0", "100", "0"), f"progress bar {bar}")
    check(bar["tabstop"] == "0" and bar["smooth"] == "0", f"progress bar {bar}")
    label = window["Static"]
    check(label["text"] == "" and (label["x"], label["y"]) == ("35", "48"), f"label {label}")
    focus = session.driver.run("focus")
    check(focus == [f"focus Button id={button['id']} text={BUTTON_CAPTION}"],
          f"the focus is on {focus}, not on the check button")

    session.screenshot("window")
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
    check(port_is_free(session.args.port),
          f"something listens on 127.0.0.1:{session.args.port}; no server must answer here")
    session.start()
    session.driver.run("key SPACE")
    box = session.box(NETWORK_ERROR)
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
    # Windows names it in the ANSI code page: GBK bytes, not valid UTF-8.
    session.start(folder_name=os.fsencode("program-更新"))
    session.write("update", "a file, not a folder")

    session.driver.run("click")
    box = session.box(None)
    text = box["box-text"]
    check(text.startswith('Cannot create file "') and "update.ini" in text and
          text.endswith("."), f"error box text {text!r}")
    check("program-更新" in text, f"the program folder's name is not readable in {text!r}")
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
    session.box(DOWNLOAD_FAILED)
    window = session.driver.facts("window")
    label = window["Static"]
    check(label["text"] == LABEL_ONE_OF_TWO, f"the label shows {label['text']!r}")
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
    check(window["Static"]["text"] == LABEL_ONE_OF_ONE, f"the label shows {window['Static']}")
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
    parser.add_argument("--wine", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--main-program", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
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
