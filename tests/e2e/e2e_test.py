#!/usr/bin/python3
"""End-to-end runs of the built updater against Debian's nginx on 127.0.0.1.

One scenario per call (--scenario). Each lays out a program folder with the
updater and the stand-in main program in a fresh folder below --artifacts,
publishes a release in nginx's document root, starts nginx on --port with its
own configuration (from the demo's template), drives the real window under
$DISPLAY (xdotool presses Enter; the window is read through the accessibility
bus; the window manager's close request is sent as a client message) and
checks what ends up on disk and which processes run.

Run inside `dbus-run-session` so that the accessibility bus is private.
Exit status 0: passed; 1: failed (the reason is printed, screenshots are kept
in the scenario's folder); 77: skipped (no display, or no nginx).
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files beside the sources

from updatetool.nginx import Nginx, nginx_binary  # noqa: E402
from updatetool.ports import port_can_be_bound  # noqa: E402
from updatetool.processes import end_process  # noqa: E402
from updatetool.profile import manifest, version_file  # noqa: E402
from updatetool.programfolder import ProgramFolder, finished_update_problems  # noqa: E402
from updatetool.texts import (  # noqa: E402
    ALREADY_NEWEST, BASE_PATH, CHECK_NETWORK_ERROR, DOWNLOAD_DONE, DOWNLOAD_NETWORK_ERROR,
    NEW_VERSION_FOUND, UPDATE_SUCCEEDED, download_label)
from updatetool.waiting import SKIP, Failure, check, wait_for  # noqa: E402


class Stage:
    """One scenario's folders, processes and checks."""

    def __init__(self, args):
        self.args = args
        self.folder = os.path.join(args.artifacts, "e2e", args.scenario)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.program = ProgramFolder(os.path.join(self.folder, "program"))
        self.www = os.path.join(self.folder, "www")
        self.release = ProgramFolder(os.path.join(self.www, *BASE_PATH.split("/")))
        os.makedirs(self.program.root)
        os.makedirs(self.release.root)
        self.nginx = None
        self.window = None  # the updater's driver, once started
        self.stub = None
        self.shot_number = 0

    # --- layout ---

    def install(self, version="1.0", files=None):
        """The program folder on `version`: the updater, the stand-in main
        program, version.ini and `files` (name -> bytes)."""
        shutil.copy2(self.args.program, self.program.path("update.exe"))
        shutil.copy2(self.args.stub, self.program.main_program)
        self.program.write("version.ini", version_file(version))
        for name, data in (files or {}).items():
            self.program.write(name, data)

    def publish(self, version, listed, files):
        """update.ini offering `version` with the list `listed`, and `files`
        (name -> bytes) next to it."""
        self.release.write("update.ini", manifest(version, listed))
        for name, data in files.items():
            self.release.write(name, data)

    def stub_release(self, version):
        """The stand-in main program as a release: the same program with a
        trailer that makes the file differ (the system ignores bytes past the
        program's end), so the replaced file can be told from the old one."""
        with open(self.args.stub, "rb") as f:
            return f.read() + f"\nrelease {version}\n".encode()

    # --- processes ---

    def start_nginx(self, limit_rate="0"):
        self.nginx = Nginx(self.args.template, os.path.join(self.folder, "server"), self.www,
                           self.args.port, limit_rate)
        check(port_can_be_bound(self.args.port),
              f"port {self.args.port} is taken by another program")
        check(self.nginx.start(), f"nginx ended at start; see {self.nginx.error_log}")

    def start_stub(self):
        """Starts the program folder's Tolvier.exe and waits for its mark."""
        self.stub = subprocess.Popen([self.program.main_program], cwd=self.program.root,
                                     env=self.env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the stand-in main program to start", self.marks, 10)
        return self.stub.pid

    def marks(self):
        """The pids in the stand-in's mark file, in order of start."""
        path = self.program.path("started.mark")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as f:
            return [dict(field.split("=", 1) for field in line.rstrip("\n").split("\t"))
                    for line in f if line.strip()]

    def restart_marks(self):
        """The marks once the updater has started the main program again."""
        return wait_for("the main program's restart",
                        lambda: self.marks() if len(self.marks()) >= 2 else None, 10)

    def env(self):
        env = dict(os.environ)
        env["TOLVIER_STUB_SECONDS"] = "60"
        env.pop("TOLVIER_STUB_MARK", None)
        env["GDK_GL"] = "disable"
        env["NO_AT_BRIDGE"] = "0"
        env["LC_ALL"] = "C.UTF-8"
        # The update folder goes to the trash: this scenario's own, not the user's.
        env["HOME"] = self.folder
        env["XDG_DATA_HOME"] = os.path.join(self.folder, "data")
        return env

    def start_updater(self):
        from updatetool.gtk_driver import GtkDriver  # only here: a skipped run needs no pyatspi

        self.window = GtkDriver()
        with open(os.path.join(self.folder, "updater.out"), "wb") as out:
            self.window.start(self.program.path("update.exe"), self.folder, self.env(), out)
        self.window.wait_main_window()
        self.shot("window")

    def dismiss_box(self, expected):
        self.window.dismiss_box(expected, lambda: self.shot("box"))

    def wait_updater_end(self, seconds=30):
        return self.window.wait_exit(seconds)

    def shot(self, name):
        self.shot_number += 1
        path = os.path.join(self.folder, f"{self.shot_number:02d}-{name}.png")
        if self.window:
            self.window.screenshot(path)

    def cleanup(self):
        if self.window:
            self.window.end()
        for pid in self.program.running_main_programs():
            end_process(pid)
        if self.stub and self.stub.poll() is None:
            end_process(self.stub.pid)
        if self.nginx:
            self.nginx.stop()

    # --- checks ---

    def check_installed(self, files, old_pid, new_pid):
        """The one check of a finished update to version 2.0."""
        problems = finished_update_problems(self.program, "2.0", files, "1.0", old_pid, new_pid)
        check(not problems, "; ".join(problems))

    def asked(self):
        """The request lines the server was asked, as 'GET /x HTTP/1.1'."""
        return [line.split('"')[1] for line in self.nginx.requests()]


# --- the scenarios ------------------------------------------------------------------


def full_update(stage):
    """Files replaced and added, the main program stopped and started again,
    version.ini updated, the update folder gone, exit status 0."""
    new_stub = stage.stub_release("2.0")
    stage.install("1.0", {"skin\\theme.dat": "theme 1.0\n"})
    # The updater makes no folders: the listed subfolder must be there in the
    # update folder too, as an earlier run leaves it.
    os.makedirs(os.path.join(stage.program.update_folder, "skin"))
    release = {"Tolvier.exe": new_stub, "readme.txt": b"new in 2.0\n",
               "skin\\theme.dat": b"theme 2.0\n"}
    stage.publish("2.0", ["Tolvier.exe", "readme.txt", "skin\\theme.dat"], release)
    stage.start_nginx()
    old_pid = stage.start_stub()
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(NEW_VERSION_FOUND)
    stage.window.wait_box(DOWNLOAD_DONE)
    check(stage.window.label_text() == download_label(3, 3),
          f'the label says "{stage.window.label_text()}" after the download')
    check(not stage.window.check_button_showing(), "the check button is shown during the update")
    check(stage.stub.poll() is None, "the main program was stopped before the announcement")
    stage.dismiss_box(DOWNLOAD_DONE)
    stage.window.wait_box(UPDATE_SUCCEEDED)
    check(stage.stub.poll() is not None, "the old main program still runs after the copies")
    stage.dismiss_box(UPDATE_SUCCEEDED)
    status = stage.wait_updater_end()
    check(status == 0, f"the updater ended with status {status}")

    marks = stage.restart_marks()
    check(len(marks) == 2, f"the main program was started {len(marks) - 1} times by the updater")
    new_pid = int(marks[1]["pid"])
    check(marks[1]["exe"] == stage.program.main_program,
          f"the restarted main program runs {marks[1]['exe']}")
    stage.check_installed(release, old_pid, new_pid)

    base = "/" + BASE_PATH + "/"
    expected = [f"GET {base}update.ini HTTP/1.1"]
    for name in ["Tolvier.exe", "readme.txt", "skin/theme.dat"]:
        expected += [f"HEAD {base}{name} HTTP/1.1", f"GET {base}{name} HTTP/1.1"]
    check(stage.asked() == expected, f"the server was asked {stage.asked()}, expected {expected}")


def no_newer_version(stage):
    """The installed version is offered: the button comes back, and a second
    check runs the whole check again."""
    stage.install("2.0")
    stage.publish("2.0", ["Tolvier.exe"], {"Tolvier.exe": stage.stub_release("2.0")})
    stage.start_nginx()
    stage.start_updater()
    before = stage.program.read("Tolvier.exe")
    for attempt in (1, 2):
        # Enter at first, while the button has the focus; a click the second
        # time, as hiding the button took the focus away from it.
        if attempt == 1:
            stage.window.press_check_button()
        else:
            stage.window.click_check_button()
        stage.dismiss_box(ALREADY_NEWEST)
        wait_for(f"the check button back after check {attempt}",
                 stage.window.check_button_showing, 10)
        check(not stage.program.update_folder_exists(), "the update folder is still there")
        stage.shot(f"checked-{attempt}")
    manifest_request = f"GET /{BASE_PATH}/update.ini HTTP/1.1"
    check(stage.asked() == [manifest_request] * 2, f"the server was asked {stage.asked()}")
    check(stage.program.read("Tolvier.exe") == before, "Tolvier.exe changed")
    check(stage.program.version() == "2.0", "version.ini changed")
    stage.window.close_main_window()
    status = stage.wait_updater_end(10)
    check(status == 0, f"the updater ended with status {status} after the close")


def server_down(stage):
    """Nothing listens on the port: the network message, the button stays
    hidden, nothing is written."""
    stage.install("1.0")
    check(port_can_be_bound(stage.args.port),
          f"port {stage.args.port} is taken by another program")
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(CHECK_NETWORK_ERROR)
    stage.shot("stopped")
    time.sleep(0.5)  # the button would be back by now, were it coming back
    check(not stage.window.check_button_showing(), "the check button is shown after the failure")
    check(not stage.program.update_folder_exists(), "the update folder was created")
    check(stage.program.version() == "1.0", "version.ini changed")
    stage.window.close_main_window()
    status = stage.wait_updater_end(10)
    check(status == 0, f"the updater ended with status {status} after the close")


def missing_file(stage):
    """A listed file is missing on the server: the download message, nothing
    installed, the main program left running."""
    new_stub = stage.stub_release("2.0")
    stage.install("1.0")
    stage.publish("2.0", ["Tolvier.exe", "readme.txt"], {"Tolvier.exe": new_stub})
    stage.start_nginx()
    old_pid = stage.start_stub()
    before = stage.program.read("Tolvier.exe")
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(NEW_VERSION_FOUND)
    stage.dismiss_box(DOWNLOAD_NETWORK_ERROR)
    stage.shot("stopped")
    time.sleep(0.5)  # a further box would be shown by now
    check(stage.window.box_text() is None, f'a further message box: "{stage.window.box_text()}"')
    check(not stage.window.check_button_showing(), "the check button is shown after the failure")
    check(stage.program.read("Tolvier.exe") == before, "Tolvier.exe was replaced")
    check(not os.path.exists(stage.program.path("readme.txt")), "readme.txt was installed")
    check(stage.program.version() == "1.0", "version.ini changed")
    check(stage.stub.poll() is None and stage.program.running_main_programs() == [old_pid],
          "the main program was stopped or started")
    check(stage.program.read("update\\Tolvier.exe") == new_stub,
          "the update folder does not keep the file downloaded before")
    check(not os.path.exists(stage.program.path("update\\readme.txt")),
          "the missing file was saved")
    stage.window.close_main_window()
    status = stage.wait_updater_end(10)
    check(status == 0, f"the updater ended with status {status} after the close")


def close_during_download(stage):
    """The window is closed while a slow file downloads: the window stays
    until the work is done, the later boxes close by themselves, the install
    happens, and the program ends with status 0."""
    big = os.urandom(1536 * 1024)  # at 512 KiB/s, three seconds on the wire
    release = {"Tolvier.exe": stage.stub_release("2.0"), "big.dat": big}
    stage.install("1.0")
    stage.publish("2.0", ["Tolvier.exe", "big.dat"], release)
    stage.start_nginx(limit_rate="512k")
    old_pid = stage.start_stub()
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(NEW_VERSION_FOUND)
    # The HEAD of big.dat is logged as soon as it is answered; the GET follows
    # at once and then runs for three seconds.
    head = f"HEAD /{BASE_PATH}/big.dat HTTP/1.1"
    wait_for("the HEAD request of big.dat",
             lambda: any(f'"{head}"' in line for line in stage.nginx.requests()), 20)
    time.sleep(0.3)
    check(not os.path.exists(stage.program.path("update\\big.dat")),
          "big.dat arrived before the window could be closed; the download is too quick")
    stage.window.close_main_window()
    time.sleep(0.3)
    check(stage.window.running(), "the updater ended while the download ran")
    check(stage.window.main_window_shown(), "the window vanished at the close request")
    stage.shot("closed-while-downloading")
    status = stage.wait_updater_end(30)
    check(status == 0, f"the updater ended with status {status}")
    marks = stage.restart_marks()
    check(int(marks[-1]["pid"]) != old_pid and stage.stub.poll() is not None,
          "the main program was not stopped and started again")
    stage.check_installed(release, old_pid, int(marks[-1]["pid"]))


SCENARIOS = {
    "FullUpdate": full_update,
    "NoNewerVersion": no_newer_version,
    "ServerDown": server_down,
    "MissingFile": missing_file,
    "CloseDuringDownload": close_during_download,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the updater built for the port")
    parser.add_argument("--stub", required=True, help="the stand-in main program")
    parser.add_argument("--port", required=True, type=int)
    parser.add_argument("--template", required=True, help="the nginx configuration template")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        print("SKIPPED: no DISPLAY (scripts/test runs the tests under Xvfb)")
        return SKIP
    if nginx_binary() is None:
        print("SKIPPED: nginx is not installed (scripts/deps installs nginx-light)")
        return SKIP
    if subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                      timeout=10).returncode != 0:
        print(f"SKIPPED: DISPLAY={os.environ['DISPLAY']} cannot be opened")
        return SKIP

    stage = Stage(args)
    try:
        SCENARIOS[args.scenario](stage)
    except Failure as failure:
        stage.shot("failure")
        print(f"FAILED {args.scenario}: {failure}")
        if stage.window and stage.window.process and not stage.window.running():
            print(f"(the updater had ended, status {stage.window.process.returncode})")
        print(f"screenshots and logs: {stage.folder}")
        return 1
    finally:
        stage.cleanup()
    print(f"PASSED {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
