"""The Windows build of the updater under Wine, driven from outside through
WindowDriver.exe (tests/window/win32/WindowDriver.cpp), a small Win32 program
in the same Wine session that finds the window, reads its caption and
controls, presses the button with a posted BM_CLICK, reads the message boxes
(#32770) and presses their OK. It says what it sees one fact a line; this
module keeps one of it running per updater and talks to it through its
standard streams.

Everything here expects the environment of a Wine session (tests/wine/session:
WINEPREFIX, DISPLAY, the code page 936 locale); `wine_session_ready` says
whether it is there. Screenshots come from ImageMagick's import on the
session's X display."""

import os
import shutil
import subprocess
import threading
import time

from .driver import UpdaterDriver
from .texts import CHECK_BUTTON
from .waiting import Failure, check

# Debian's 64-bit Wine loader, as the Windows build's tests take it: with the
# 32-bit Wine beside it, "wine" would run a 64-bit program as a process of its
# own.
WINE64 = shutil.which("wine64", path="/usr/lib/wine") or "wine"

# Wine starts programs slowly on a busy machine: every wait of this driver is
# bounded by this many seconds unless told otherwise.
WINE_APPEAR = 60.0


def wine_session_ready(environment=None):
    """Whether `environment` (None: this process's) is that of a Wine
    session: a display and a Wine prefix."""
    environment = os.environ if environment is None else environment
    return bool(environment.get("DISPLAY")) and bool(environment.get("WINEPREFIX"))


def windows_path(path):
    """`path` (text or bytes) as Windows programs under Wine name it: drive Z:
    is the Linux root."""
    text = os.fsdecode(path)
    return "Z:" + text.replace("/", "\\")


def wine_processes_of(executable):
    """Pids (Linux's) of the running Wine processes of the Windows program
    file `executable` (a Linux path). Wine names a process by the program it
    runs as it was started: the Windows path when a Windows program started
    it, the path given to the wine command otherwise; both are matched."""
    wanted = {os.path.abspath(os.fsdecode(executable)),
              windows_path(os.path.abspath(os.fsdecode(executable))).lower()}
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                first = f.read().split(b"\0", 1)[0].decode("utf-8", "replace").rstrip()
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except (OSError, IndexError):
            continue
        if not zombie and (first in wanted or first.lower() in wanted):
            pids.append(int(entry))
    return pids


class WineProcesses:
    """The programs of a folder as Wine runs them (see programfolder's
    LinuxProcesses): found by their names; the file a Wine process runs is
    Wine's loader, so which build of a program it runs cannot be told here
    (the stand-in's mark tells it)."""

    def of(self, executable):
        return wine_processes_of(executable)

    def runs_file(self, pid, data):
        return None


def screenshot(path, environment=None):
    """Saves the session's whole X screen to the PNG file `path`; returns
    whether import succeeded."""
    return subprocess.run(["import", "-window", "root", path], capture_output=True,
                          timeout=60, env=environment).returncode == 0


class WindowTool:
    """WindowDriver.exe as a child process: a command in, its facts out.
    Everything it is told and says is copied to the open binary file `log`
    (None: nowhere)."""

    def __init__(self, wine, window_driver, environment=None, log=None):
        self.log = log
        self.process = subprocess.Popen([wine, window_driver], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE,
                                        stderr=log if log is not None else subprocess.DEVNULL,
                                        env=environment)
        self.lines = []
        self.ready = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _note(self, text):
        if self.log is not None:
            self.log.write(text.encode("utf-8"))
            self.log.flush()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self._note("< " + line + "\n")
            with self.ready:
                self.lines.append(line)
                self.ready.notify_all()
        with self.ready:
            self.lines.append(None)
            self.ready.notify_all()

    def run(self, command, timeout=WINE_APPEAR + 30):
        """Runs `command`; returns its facts as lines. Raises Failure when it
        answers with an error, ends, or does not finish within `timeout` s."""
        name = command.split()[0]
        self._note("> " + command + "\n")
        try:
            self.process.stdin.write((command + "\n").encode("utf-8"))
            self.process.stdin.flush()
        except OSError:
            raise Failure(f"the window driver has ended; cannot run {command!r}") from None
        facts = []
        deadline = time.monotonic() + timeout
        with self.ready:
            while True:
                while not self.lines:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise Failure(f"the window driver did not finish {command!r}")
                    self.ready.wait(left)
                line = self.lines.pop(0)
                if line is None:
                    self.lines.append(None)  # every later command sees the end too
                    raise Failure(f"the window driver ended during {command!r}")
                if line == "ok " + name:
                    return facts
                if line.startswith("error " + name + ":"):
                    raise Failure(f"{command}: {line.split(':', 1)[1].strip()}")
                facts.append(line)

    def facts(self, command, timeout=WINE_APPEAR + 30):
        """The facts of `command` as a dict: first word to the rest of the line
        (for "control" lines, class name to the line's key=value pairs and its
        text; "box-button" lines gathered as "box-buttons", their texts).
        Fails as run does, within `timeout` s."""
        result = {}
        for line in self.run(command, timeout):
            key, _, value = line.partition(" ")
            if key == "control":
                control_class, _, rest = value.partition(" ")
                fields, _, text = rest.partition(" text=")
                pairs = dict(field.split("=", 1) for field in fields.split())
                pairs["text"] = text
                result[control_class] = pairs
            elif key == "box-button":
                _, _, text = value.partition(" text=")
                result.setdefault("box-buttons", []).append(text)
            else:
                result[key] = value
        return result

    def close(self):
        """Ends the tool: its input closed, it ends by itself; killed when it
        does not within 20 s."""
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(timeout=20)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(timeout=10)


class WineDriver(UpdaterDriver):
    """The Windows build's windows, through a WindowTool started beside it.
    `wine` is the Wine loader, `window_driver` WindowDriver.exe, `log` an
    open binary file for the tool's conversation (None: none)."""

    def __init__(self, wine, window_driver, log=None):
        super().__init__()
        self.wine = wine
        self.window_driver = window_driver
        self.log = log
        self.environment = None
        self.tool = None

    def start(self, executable, cwd, env=None, output=None):
        target = output if output is not None else subprocess.DEVNULL
        self.environment = env
        self.process = subprocess.Popen([self.wine, executable], cwd=cwd, env=env,
                                        stdin=subprocess.DEVNULL, stdout=target, stderr=target)
        self.tool = WindowTool(self.wine, self.window_driver, env, self.log)
        return self.process

    def wait_main_window(self, timeout=WINE_APPEAR):
        self.tool.run(f"find {int(timeout * 1000)}", timeout=timeout + 30)

    def window(self):
        """The main window's facts (see WindowDriver.cpp's PrintWindow)."""
        return self.tool.facts("window")

    def main_window_shown(self):
        try:
            return self.window()["visible"] == "1"
        except Failure:
            return False

    def check_button_showing(self):
        button = self.window().get("Button")
        check(button is not None, "the window has no check button")
        check(button["text"] == CHECK_BUTTON, f"the button says {button['text']!r}")
        return button["visible"] == "1"

    def press_check_button(self):
        check(self.check_button_showing(), f'the button "{CHECK_BUTTON}" is not shown')
        self.tool.run("key RETURN")

    def click_check_button(self):
        check(self.check_button_showing(), f'the button "{CHECK_BUTTON}" is not shown')
        self.tool.run("click")

    def label_text(self):
        label = self.window().get("Static")
        check(label is not None, "the window has no label")
        return label["text"]

    def box(self, timeout=0):
        """The facts of the message box shown now, waiting up to `timeout` s
        for one (see WindowDriver.cpp's PrintBox); Failure when none shows."""
        return self.tool.facts(f"box {int(timeout * 1000)}")

    def box_text(self):
        try:
            return self.box()["box-text"]
        except Failure:
            return None

    def press_box_ok(self, timeout=WINE_APPEAR):
        self.box(timeout)
        # The tool waits until the box has gone, or says why not.
        self.tool.run("press", timeout=timeout + 30)

    def close_main_window(self):
        self.tool.run("close")

    def screenshot(self, path):
        return screenshot(path, self.environment)

    def end(self):
        super().end()
        if self.tool is not None:
            self.tool.close()
