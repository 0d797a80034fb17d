#!/usr/bin/python3
"""The updater's real window, driven as a person would, on either system
(--system): the Linux build under a real X server, or the Windows build
under Wine inside a Wine session (tests/wine/session).

A small HTTP server on a loopback port plays the update server that the
loopback build is made for. The window is driven through the tooling
package's driver for the build (updatetool.driver.UpdaterDriver); what only
one system's window shows is read through that driver's own means and
checked by the scenario's system part (LinuxSession, WineSession).
Screenshots are kept as artefacts.

Linux: keys and clicks go in through xdotool, the window is read through the
accessibility bus (AT-SPI) and its X properties through python-xlib; run
inside `dbus-run-session` with the system's python3 (pyatspi). Wine:
WindowDriver.exe, a small Win32 program in the same Wine session, finds the
window, reads its caption and controls, presses the button and the message
boxes and says what it sees one fact a line.

Exit status 0: passed; 1: failed (the reason is printed); 77: skipped (no X
display, or no Wine session).
"""

import os
import shutil
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache files beside the sources

from updatetool.loopback_server import UpdateServer  # noqa: E402
from updatetool.ports import nothing_listens  # noqa: E402
from updatetool.scenarios import scenario_main  # noqa: E402
from updatetool.systems import SYSTEMS, read_marks  # noqa: E402
from updatetool.wine_driver import windows_path  # noqa: E402
from updatetool.texts import (  # noqa: E402
    ALREADY_NEWEST, BOX_CAPTION, CAPTION, CHECK_BUTTON, CHECK_NETWORK_ERROR, DOWNLOAD_DONE,
    DOWNLOAD_NETWORK_ERROR, INSTALL_FAILED, MANIFEST_PATH, NEW_VERSION_FOUND, UPDATE_SUCCEEDED,
    download_label)
from updatetool.waiting import APPEAR, SETTLE, Failure, check, wait_for  # noqa: E402


class Session:
    """One scenario: a program folder with the loopback build, the program
    and its driver, maybe a server. What differs by system is in the
    subclasses."""

    # Seconds within which the program's windows and its end are expected.
    appear = APPEAR

    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix=f"update-window-{args.system}-")
        self.log = open(self.artifact(f"{args.scenario}-program.log"), "wb")
        self.server = None
        self.folder = None
        self.driver = None
        self.system = SYSTEMS[args.system](args)  # how the build starts and is driven
        self.stray_pids = []  # processes the program started, stopped at the end

    def artifact(self, name):
        return os.path.join(self.args.artifacts, self.artifact_prefix + name)

    # --- the server and the program folder ---

    def serve(self, manifest, files=None):
        """Plays the server with `manifest` and `files` (name -> bytes)."""
        root = os.path.join(self.work, "server")
        folder = os.path.join(root, MANIFEST_PATH.lstrip("/").rsplit("/", 1)[0])
        os.makedirs(folder)
        with open(os.path.join(folder, "update.ini"), "w", encoding="utf-8") as file:
            file.write(manifest)
        for name, data in (files or {}).items():
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        self.server = UpdateServer(root, self.args.port)

    def path(self, name):
        return os.path.join(self.folder, os.fsencode(name))

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as file:
            file.write(text)

    def start(self, folder_name=b"program", version="1.0.0", main_program=None,
              extra_environment=None):
        """Lays out the program folder, starts the program and waits for its window."""
        self.folder = os.path.join(os.fsencode(self.work), folder_name)
        os.makedirs(self.folder)
        executable = self.path("update.exe")
        shutil.copy2(self.args.program, executable)
        self.write("version.ini", f"[update]\nVersion={version}\n")
        if main_program:
            shutil.copy2(main_program, self.path("Tolvier.exe"))
        environment = self.system.env(self.work)
        environment.update(extra_environment or {})
        self.driver = self.system.driver(self.log)
        # Started from another folder: the program must find its files by its own place.
        self.driver.start(executable, "/", environment, self.log)
        self.driver.wait_main_window(self.appear)

    # --- the window ---

    def running(self):
        return self.driver.running()

    def button_visible(self):
        return self.driver.check_button_showing()

    def wait_button_back(self):
        wait_for("the check button to come back", self.button_visible, self.appear)

    def expect_end(self):
        status = self.driver.wait_exit(self.appear)
        check(status == 0, f"the program ended with status {status}, not 0")
        self.check_no_complaints()

    def close_and_expect_end(self):
        self.driver.close_main_window()
        self.expect_end()

    def close(self):
        if self.driver is not None:
            self.driver.end()
        for pid in self.stray_pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.server is not None:
            self.server.close()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


class LinuxSession(Session):
    """The GTK build under X: the window read through AT-SPI and python-xlib."""

    artifact_prefix = ""
    # How long the restarted stand-in main program keeps running.
    main_program_seconds = "20"

    @property
    def desktop(self):
        return self.driver.desktop

    def screenshot(self, name, whole_screen=False):
        """The main window (or the box shown now), and with `whole_screen` the
        screen as well."""
        from updatetool.gtk_driver import screenshot
        box_id = self.driver.box_window_id()
        path = self.artifact(f"{self.args.scenario}-{name}.png")
        screenshot(path, box_id if box_id is not None else self.driver.main_window_id)
        if whole_screen:
            screenshot(self.artifact(f"{self.args.scenario}-screen.png"))
        return path

    def key(self, key):
        """`key` (Return, space) in the main window."""
        self.desktop.press(self.driver.main_window_id, key)

    def start_check(self):
        """Starts the check by a key: the button has the focus."""
        self.key("Return")

    def click_check_button(self):
        self.driver.click_check_button()

    def box(self, text_wanted):
        """Waits for a box captioned with the title; checks that it shows
        `text_wanted` (None: any text); returns its X window and its texts."""
        box_id = wait_for("a box captioned " + BOX_CAPTION, self.driver.box_window_id)
        box = wait_for("the box on the accessibility bus",
                       lambda: self.desktop.top_level(BOX_CAPTION))
        texts = wait_for("the box's text", lambda: [t for t in self.desktop.texts(box) if t])
        if text_wanted is not None:
            check(text_wanted in texts, f"the box shows {texts!r}, not {text_wanted!r}")
        return {"id": box_id, "accessible": box, "text": texts[0]}

    def check_box_waits(self, box):
        check(self.driver.box_window_id() == box["id"], "the box went away")

    def dismiss_box(self, box, way="Return"):
        """Dismisses the box the way a person may: a key (Return, Escape), a
        click on OK ("click") or its close button ("close")."""
        if way == "click":
            self.desktop.click(box["id"], *self.ok_button_centre())
        elif way == "close":
            self.desktop.send_close(box["id"])
            return  # the program may end with it
        else:
            self.desktop.press(box["id"], way)
        # The next box may already be open under the same caption.
        wait_for("the box to close",
                 lambda: box["id"] not in self.desktop.x_windows(f"^{BOX_CAPTION}$"))

    def ok_button_centre(self):
        box = self.desktop.top_level(BOX_CAPTION)
        button = self.desktop.only(box, self.desktop.pyatspi.ROLE_PUSH_BUTTON, "box button")
        check(button.name == "OK", f"box button {button.name!r}, not 'OK'")
        x, y, width, height = self.desktop.extents(button)
        return x + width // 2, y + height // 2

    def check_no_complaints(self):
        """No toolkit warnings or criticals in the program's output."""
        self.log.flush()
        with open(self.log.name, "rb") as log:
            lines = log.read().decode("utf-8", "replace").splitlines()
        complaints = [line for line in lines if "-CRITICAL **" in line or "-WARNING **" in line]
        check(not complaints, "the toolkit complained: " + "; ".join(complaints))

    # --- what only this system's window shows ---

    def check_opened_window(self):
        desktop = self.desktop
        pyatspi = desktop.pyatspi
        wid = self.driver.main_window_id
        frame = self.driver.frame
        check(desktop.geometry(wid) == (362, 236, 359, 82),
              f"window at {desktop.geometry(wid)}, not at (362, 236) sized 359 x 82")

        window = desktop.window(wid)
        hints = window.get_wm_normal_hints()
        check((hints.min_width, hints.min_height, hints.max_width, hints.max_height) ==
              (359, 82, 359, 82), "the window's size can be changed")
        motif = window.get_full_property(desktop.x.intern_atom("_MOTIF_WM_HINTS"), 0)
        check(motif is not None, "the window does not tell its frame's functions")
        functions = motif.value[1]
        minimise, maximise, close = 8, 16, 32
        check(functions & minimise and functions & close and not functions & maximise,
              f"frame functions {functions:#x}: want close and minimise, no maximise")
        icon = window.get_full_property(desktop.x.intern_atom("_NET_WM_ICON"), 0)
        check(icon is not None and list(icon.value[:2]) == [32, 32], "no 32 x 32 window icon")

        button = self.driver.check_button()
        check(button.name == CHECK_BUTTON, f"button caption {button.name!r}")
        check(desktop.states(button).contains(pyatspi.STATE_VISIBLE), "the check button is hidden")
        check(wait_for("the check button to have the focus",
                       lambda: desktop.states(self.driver.check_button()).contains(
                           pyatspi.STATE_FOCUSED)),
              "the check button has no focus")
        check(desktop.extents(button) == (136, 48, 89, 25),
              f"check button at {desktop.extents(button)}")

        bar = desktop.only(frame, pyatspi.ROLE_PROGRESS_BAR, "progress bar")
        check(bar.queryValue().currentValue == 0, "the progress bar is not empty")
        check(desktop.extents(bar) == (16, 16, 329, 17), f"progress bar at {desktop.extents(bar)}")
        label = desktop.only(frame, pyatspi.ROLE_LABEL, "label")
        check(label.name == "", f"the label shows {label.name!r}")
        check(desktop.extents(label)[:2] == (35, 48), f"label at {desktop.extents(label)}")
        check(not desktop.states(bar).contains(pyatspi.STATE_FOCUSABLE),
              "the progress bar takes the focus")
        self.screenshot("window", whole_screen=True)

    def check_plain_box(self, box):
        pass  # GTK's box shows its own OK; its text was checked

    def check_focus_after_check(self):
        pass  # GTK leaves the focus to the window manager

    def check_error_box(self, box):
        images = self.desktop.descendants(box["accessible"], self.desktop.pyatspi.ROLE_ICON) + \
            self.desktop.descendants(box["accessible"], self.desktop.pyatspi.ROLE_IMAGE)
        check(images, "the error box has no icon")

    def error_box_folder(self):
        """The program folder's name (bytes), the environment that makes GBK
        the system's code page (None: the session's), what of the name the
        box shows always, and the path it must show readably (None when no
        GBK locale is at hand)."""
        # Each of these GBK pairs is well-formed UTF-8 as well (CF B5 CD B3
        # D6 B8 C2 B7), and so is the whole text: only the locale's code page
        # tells how to read it.
        folder_name = "系统指路"
        locales = os.environ.get("UPDATE_TEST_LOCPATH", "")
        if not (locales and os.path.isdir(os.path.join(locales, "zh_CN.GBK"))):
            return b"program-" + folder_name.encode("gbk"), None, "program-", None
        return (b"program-" + folder_name.encode("gbk"), {"LOCPATH": locales, "LC_ALL": "zh_CN.GBK"},
                "program-", f"/program-{folder_name}/update/update.ini")

    def check_download_shown(self, files, done, full):
        """The label and the bar once `done` of `files` files are downloaded;
        `full`: the bar is full."""
        desktop = self.desktop
        label = desktop.only(self.driver.frame, desktop.pyatspi.ROLE_LABEL, "label")
        check(label.name == download_label(files, done), f"the label shows {label.name!r}")
        x, y, width, _ = desktop.extents(label)
        check((x, y) == (35, 48) and width > 7,
              f"the label is at {(x, y, width)}: want it at 35 48, widened to its text")
        bar = desktop.only(self.driver.frame, desktop.pyatspi.ROLE_PROGRESS_BAR, "progress bar")
        # The bar measures the file being downloaded: full after its last
        # step, whether or not more files follow.
        value = bar.queryValue().currentValue
        check(value == 1, f"the progress bar is not full: {value}")

    def main_program_mark(self, mark):
        return mark

    def check_restarted(self, fields):
        self.stray_pids.append(int(fields["pid"]))
        check(fields["exe"] == os.fsdecode(self.path("Tolvier.exe")),
              f"started {fields['exe']!r}, not the program folder's Tolvier.exe")


class WineSession(Session):
    """The Windows build under Wine: the window read through WindowDriver.exe."""

    artifact_prefix = "Win32-"
    main_program_seconds = "10"

    def __init__(self, args):
        from updatetool.wine_driver import WINE_APPEAR
        self.appear = WINE_APPEAR
        # The driver's own waits, in milliseconds.
        self.appear_ms = int(WINE_APPEAR * 1000)
        super().__init__(args)

    @property
    def tool(self):
        return self.driver.tool

    def screenshot(self, name, whole_screen=False):
        """The session's screen: every screenshot here is whole."""
        path = self.artifact(f"{self.args.scenario}-{name}.png")
        check(self.driver.screenshot(path), f"no screenshot {path}")
        return path

    def key(self, key):
        self.tool.run(f"key {key.upper()}")

    def click_check_button(self):
        self.tool.run("click")

    def wait_button_back(self):
        self.tool.run(f"wait-button 1 {self.appear_ms}")

    def box(self, text_wanted):
        """Waits for a message box; checks its caption and, if given, its text."""
        box = self.tool.facts(f"box {self.appear_ms}")
        check(box["box-caption"] == BOX_CAPTION,
              f"box caption {box['box-caption']!r}, not {BOX_CAPTION!r}")
        if text_wanted is not None:
            check(box["box-text"] == text_wanted,
                  f"the box shows {box['box-text']!r}, not {text_wanted!r}")
        check(box["window-enabled"] == "0", "the main window takes input while a box is open")
        check(box["box-owner-is-window"] == "1", "the box is not owned by the main window")
        box["text"] = box["box-text"]
        return box

    def check_box_waits(self, box):
        self.tool.facts(f"box {self.appear_ms}")  # still there: it waits for the user

    def dismiss_box(self, box, way="Return"):
        # The tool presses OK and waits until the box has gone.
        self.tool.run("press")

    def close_and_expect_end(self):
        self.tool.run("close")
        self.tool.run(f"wait-gone {self.appear_ms}")
        self.expect_end()

    def check_no_complaints(self):
        pass  # the Win32 binding has no toolkit of its own to complain

    # --- what only this system's window shows ---

    def check_opened_window(self):
        window = self.tool.facts("window")
        check(window["caption"] == CAPTION, f"caption {window['caption']!r}")
        check(window["class"] == "TMainForm", f"window class {window['class']!r}")
        check(window["outer"].split()[:2] == ["362", "236"],
              f"the window's outer corner is at {window['outer']}, not at 362 236")
        check(window["client"] == "359 82", f"client area {window['client']}, not 359 82")
        check(window["visible"] == "1" and window["enabled"] == "1", "the window is not usable")
        # The application title, not the window's caption, owns the taskbar entry.
        check(window["owner-caption"] == BOX_CAPTION,
              f"the main window's owner is captioned {window['owner-caption']!r}, "
              f"not {BOX_CAPTION!r}")
        check(window["owner-taskbar"] == "1" and window["owner-size"] == "0 0",
              f"the application window: taskbar {window['owner-taskbar']}, "
              f"size {window['owner-size']}")
        frame = {key: window[key] for key in ("caption-bar", "system-menu", "minimize-box",
                                              "maximize-box", "sizing-frame")}
        check(frame == {"caption-bar": "1", "system-menu": "1", "minimize-box": "1",
                        "maximize-box": "0", "sizing-frame": "0"},
              f"frame {frame}: want a fixed frame with close and minimise, no maximise")
        resources = self.tool.run(f"resources {self.path('update.exe').decode('utf-8')}")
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
        focus_on_button = [f"focus Button id={button['id']} text={CHECK_BUTTON}"]
        focus = self.tool.run("focus")
        check(focus == focus_on_button, f"the focus is on {focus}, not on the check button")

        self.screenshot("window")

        # Minimised, the program goes to its taskbar entry whole; restored from
        # there, the window comes back with the focus where it was.
        def window_when(what, visible, minimized):
            def probe():
                window = self.tool.facts("window")
                return window["visible"] == visible and window["owner-minimized"] == minimized
            wait_for(what, probe, timeout=self.appear)

        self.tool.run("minimize")
        window_when("the window to go with its minimised taskbar entry", "0", "1")
        self.tool.run("restore")
        window_when("the window to come back with its taskbar entry", "1", "0")
        focus = self.tool.run("focus")
        check(focus == focus_on_button,
              f"after the restore the focus is on {focus}, not on the check button")

    def check_plain_box(self, box):
        check(box["box-buttons"] == ["OK"], f"box buttons {box['box-buttons']}, not ['OK']")
        check(box["box-icon"] == "0", "the message box shows an icon")

    def check_focus_after_check(self):
        # The button lost the focus when it was hidden, and comes back without it.
        focus = self.tool.run("focus")
        check(focus == ["focus window"], f"focus after the check: {focus}")
        button = self.tool.facts("window")["Button"]
        check(button["default"] == "0",
              "the check button wears the default frame without the focus")

    def check_error_box(self, box):
        check(box["box-icon"] == "1", "the error box has no stop icon")

    def error_box_folder(self):
        # Windows names it in the ANSI code page; 系, 统 and 路 are GBK pairs
        # that are well-formed UTF-8 as well (CF B5, CD B3, C2 B7).
        folder_name = "程序-系统路径"
        path = f"\\{folder_name}\\update\\update.ini"
        return os.fsencode(folder_name), None, path, path

    def check_download_shown(self, files, done, full):
        window = self.tool.facts("window")
        label = window["Static"]
        check(label["text"] == download_label(files, done), f"the label shows {label['text']!r}")
        check((label["x"], label["y"]) == ("35", "48") and int(label["w"]) > 7,
              f"the label is at {label}: want it at 35 48, widened to its text")
        bar = window["msctls_progress32"]
        if full:
            check(bar["pos"] != "0" and bar["pos"] == bar["max"],
                  f"the progress bar is not full: {bar}")
        else:
            # 100 bytes are 20 steps of 5; the bar holds the last one.
            check(bar["pos"] == "20" and int(bar["max"]) >= 20, f"progress bar {bar}")

    def main_program_mark(self, mark):
        # The stand-in is given the mark's file in Windows' terms.
        return windows_path(mark)

    def start_check(self):
        """Starts the check by a click, the other way a person does."""
        self.click_check_button()

    def check_restarted(self, fields):
        check(fields["exe"].lower().endswith("\\program\\tolvier.exe"),
              f"started {fields['exe']!r}, not the program folder's Tolvier.exe")


SESSIONS = {"linux": LinuxSession, "wine": WineSession}


# --- the scenarios -------------------------------------------------------------

def scenario_start(session):
    """The window as it opens, and a close while nothing runs."""
    session.start()
    session.check_opened_window()
    session.close_and_expect_end()


def scenario_no_update(session):
    """Enter starts the check; the newest version is installed; the button comes
    back and a click on it checks again."""
    session.serve("[update]\nVersion=2.0.0\n[updatelist]\nup1=Tolvier.exe\n")
    session.start(version="2.0.0")
    os.makedirs(session.path("update"))  # left over from an earlier run
    session.write("update/stale.txt", "old")

    session.key("Return")
    box = session.box(ALREADY_NEWEST)
    session.check_plain_box(box)
    check(not session.button_visible(), "the check button is visible while the box is open")
    session.screenshot("box", whole_screen=True)
    session.dismiss_box(box, "Escape")

    session.wait_button_back()
    check(not os.path.exists(session.path("update")), "the update folder is still there")
    check(session.server.requests == [("GET", MANIFEST_PATH)],
          f"requests: {session.server.requests}")
    session.check_focus_after_check()
    session.screenshot("after")

    # The button again, clicked this time: the whole check runs again.
    session.click_check_button()
    box = session.box(ALREADY_NEWEST)
    session.dismiss_box(box, "click")
    check(session.server.requests == [("GET", MANIFEST_PATH)] * 2,
          f"requests: {session.server.requests}")
    session.wait_button_back()
    session.close_and_expect_end()


def scenario_network_error(session):
    """No server: Space starts the check; the failure leaves the button hidden;
    the window ignores closing while the box is open, and ends on it after."""
    check(nothing_listens(session.args.port),
          f"something listens on 127.0.0.1:{session.args.port}; no server must answer here")
    session.start()

    session.key("space")
    box = session.box(CHECK_NETWORK_ERROR)
    session.check_plain_box(box)
    session.screenshot("box", whole_screen=True)

    # The main window is disabled while the box is open: its close does nothing.
    session.driver.close_main_window()
    time.sleep(SETTLE)
    check(session.running(), "closing the window behind the box ended the program")
    session.check_box_waits(box)

    session.dismiss_box(box)
    time.sleep(SETTLE)
    check(session.running(), "the program ended without being closed")
    check(not session.button_visible(), "the check button came back after a failure")
    check(not os.path.exists(session.path("update")), "an update folder was created")
    session.screenshot("after")
    session.close_and_expect_end()


def scenario_error_box(session):
    """Saving the manifest fails (a file stands where the update folder would):
    the error box shows it with its icon, the program folder's GBK name
    readable under the system code page of the updater's users, waits, and
    the window stays, its button hidden."""
    session.serve("[update]\nVersion=2.0.0\n")
    folder, environment, name_shown, readable_path = session.error_box_folder()
    session.start(folder_name=folder, extra_environment=environment)
    session.write("update", "a file, not a folder")

    session.start_check()
    box = session.box(None)
    text = box["text"]
    check(text.startswith('Cannot create file "') and "update.ini" in text and
          text.endswith("."), f"error box text {text!r}")
    check(name_shown in text, f"the program folder's name is missing from {text!r}")
    if readable_path is not None:
        check(readable_path in text, f"the program folder's name is not readable in {text!r}")
    session.check_error_box(box)
    session.screenshot("box", whole_screen=True)
    time.sleep(SETTLE)
    session.check_box_waits(box)

    session.dismiss_box(box)
    time.sleep(SETTLE)
    check(session.running(), "the program ended after the error box")
    check(not session.button_visible(), "the check button came back after an error")
    session.close_and_expect_end()


def scenario_close_while_waiting(session):
    """Closing the window while the check waits for the server: the window
    stays, the check goes on, its box closes by itself, and the program ends
    with status 0."""
    session.serve("[update]\nVersion=1.0.0\n")
    session.server.release.clear()
    session.start()
    os.makedirs(session.path("update"))

    session.start_check()
    wait_for("the manifest request", lambda: session.server.requests, session.appear)
    session.driver.close_main_window()
    time.sleep(SETTLE)
    check(session.running(), "the close ended the program while the check ran")
    check(session.driver.main_window_shown(), "the window went away while the check ran")
    session.screenshot("waiting")

    session.server.release.set()
    session.expect_end()
    check(not os.path.exists(session.path("update")),
          "the check did not run to its end (the update folder is still there)")
    check(session.server.requests == [("GET", MANIFEST_PATH)],
          f"requests: {session.server.requests}")


def download_box(session, text, files, done, full):
    """The box saying `text` after the download of `done` of `files` files,
    with the window showing the download and its button hidden."""
    box = session.box(text)
    session.check_download_shown(files, done, full)
    check(not session.button_visible(), "the check button is visible during the download")
    session.screenshot("downloaded")
    return box


def scenario_download_failure(session):
    """A newer version whose second file is missing on the server: the first
    file moves the progress bar and shows on the label, widened to the right
    from its place; the failure's message waits; the button stays hidden."""
    session.serve("[update]\nVersion=2.0.0\n[updatelist]\nup1=a.txt\nup2=missing.txt\n",
                  {"a.txt": b"x" * 100})
    session.start()

    session.click_check_button()
    session.dismiss_box(session.box(NEW_VERSION_FOUND))
    box = download_box(session, DOWNLOAD_NETWORK_ERROR, files=2, done=1, full=False)

    session.dismiss_box(box)
    time.sleep(SETTLE)
    check(session.running(), "the program ended after the failure's message")
    check(("GET", MANIFEST_PATH.rsplit("/", 1)[0] + "/missing.txt") not in session.server.requests,
          f"the missing file was fetched after its HEAD failed: {session.server.requests}")
    session.screenshot("after")
    session.close_and_expect_end()


def raised_runs(session):
    """The command lines of the raised instances the program asked Windows
    for, as Wine's process trace (WINEDEBUG=+process) wrote them to the
    program's log: the escaped text between L" and the closing quote."""
    session.log.flush()
    with open(session.log.name, "rb") as log:
        lines = log.read().decode("utf-8", "replace").splitlines()
    runs = []
    for line in lines:
        if "CreateProcessInternalW" not in line or "--raised-update" not in line:
            continue
        escaped = line[line.index('cmdline L"') + len('cmdline L"'):].rstrip()[:-1]
        text, index = "", 0
        while index < len(escaped):  # each "\\" escapes the character after it
            if escaped[index] == "\\" and index + 1 < len(escaped):
                index += 1
            text += escaped[index]
            index += 1
        runs.append(text)
    return runs


def scenario_update(session):
    """A newer version: every box waits for the user, the window shows the
    download, the files are installed, the main program is started again, and
    the program ends by itself, its quit request made from inside the
    handler, with status 0."""
    content = "new data\n" * 100
    session.serve("[update]\nVersion=2.0.0\n[updatelist]\nup1=data.txt\n",
                  {"data.txt": content.encode()})
    mark = os.path.join(session.work, "started.mark")
    session.start(version="1.0.0", main_program=session.args.main_program,
                  extra_environment={"TOLVIER_STUB_MARK": session.main_program_mark(mark),
                                     "TOLVIER_STUB_SECONDS": session.main_program_seconds,
                                     "WINEDEBUG": "+process"})
    session.write("data.txt", "old data\n")

    session.key("Return")
    session.dismiss_box(session.box(NEW_VERSION_FOUND))

    box = download_box(session, DOWNLOAD_DONE, files=1, done=1, full=True)
    time.sleep(SETTLE)
    session.check_box_waits(box)
    session.dismiss_box(box)

    box = session.box(UPDATE_SUCCEEDED)
    with open(session.path("data.txt"), encoding="utf-8") as file:
        check(file.read() == content, "the downloaded file was not installed")
    session.dismiss_box(box, "close")  # its close button dismisses it as OK does

    session.expect_end()
    check(not os.path.exists(session.path("update")), "the update folder is still there")
    with open(session.path("version.ini"), encoding="utf-8") as file:
        check("2.0.0" in file.read(), "the new version was not recorded")
    started = wait_for("the main program to be started again",
                       lambda: read_marks(session.work), session.appear)
    session.check_restarted(started[0])
    # The folder could be written: nobody was asked for rights.
    check(raised_runs(session) == [], f"raised runs asked for: {raised_runs(session)!r}")


def scenario_program_folder_not_writable(session):
    """Windows: a program folder the user may not write (made real with the
    Unix permissions of the Wine session's user). The newer version is found,
    the program asks for a raised instance once, with its own folder; that
    one cannot write either and ends at once; the user sees the one box
    "更新失败，请稍候更新！", nothing in the program folder has changed, and
    the program stays until closed."""
    session.serve("[update]\nVersion=2.0.0\n[updatelist]\nup1=data.txt\n",
                  {"data.txt": b"new data\n"})
    session.start(extra_environment={"WINEDEBUG": "+process"})
    session.write("data.txt", "old data\n")
    before = {name: open(session.path(name), "rb").read() for name in os.listdir(session.folder)}
    os.chmod(session.folder, 0o555)
    try:
        check(not os.access(session.folder, os.W_OK),
              "this user may write the folder whatever its permissions: run as another user")
        session.start_check()
        box = session.box(INSTALL_FAILED)
        session.check_plain_box(box)
        session.screenshot("box", whole_screen=True)
        session.dismiss_box(box)
        time.sleep(SETTLE)
        check(session.running(), "the program ended after the failure's box")
        check(not session.button_visible(), "the check button came back after a failure")
        after = {name: open(session.path(name), "rb").read()
                 for name in os.listdir(session.folder)}
        check(after == before, f"the program folder changed: {sorted(after)} from {sorted(before)}")
        check(session.server.requests == [("GET", MANIFEST_PATH)],
              f"requests: {session.server.requests}")
        own_folder = windows_path(os.fsdecode(session.folder)) + "\\"
        runs = raised_runs(session)
        expected = f'"--raised-update" "{own_folder}\\"'
        check(len(runs) == 1 and runs[0].endswith(expected),
              f"raised runs asked for: {runs!r}; want one ending in {expected!r}")
        session.close_and_expect_end()
    finally:
        os.chmod(session.folder, 0o755)


SCENARIOS = {
    "Start": scenario_start,
    "NoUpdate": scenario_no_update,
    "NetworkError": scenario_network_error,
    "ErrorBox": scenario_error_box,
    "CloseWhileWaiting": scenario_close_while_waiting,
    "DownloadFailure": scenario_download_failure,
    "Update": scenario_update,
    "ProgramFolderNotWritable": scenario_program_folder_not_writable,
}


def why_not(args):
    """Why the scenario cannot run here, or None."""
    return SYSTEMS[args.system](args).why_not()


def add_arguments(parser):
    parser.add_argument("--program", required=True, help="the updater built for the port")
    parser.add_argument("--main-program", required=True,
                        help="the stand-in main program, Tolvier.exe")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)


def run(args):
    os.makedirs(args.artifacts, exist_ok=True)
    session = SESSIONS[args.system](args)
    prefix = session.artifact(args.scenario + "-")
    for name in os.listdir(args.artifacts):  # a failure's pictures must not outlive a fix
        if os.path.join(args.artifacts, name).startswith(prefix) and name.endswith(".png"):
            os.remove(os.path.join(args.artifacts, name))
    try:
        SCENARIOS[args.scenario](session)
    except Failure:
        try:
            print("screenshot:", session.screenshot("failure"))
        except Exception:  # the display may be what failed
            pass
        raise
    finally:
        session.close()
    return f"screenshots in {args.artifacts}"


if __name__ == "__main__":
    scenario_main(__doc__, SCENARIOS, add_arguments, why_not, run)
