#!/usr/bin/python3
"""End-to-end runs of the built updater against Debian's nginx on 127.0.0.1.

One scenario per call (--scenario), for either build (--system): the Linux
build in the real window under $DISPLAY, or the Windows build under Wine
inside a Wine session (tests/wine/session), nginx running on Linux outside
Wine in both cases. Each scenario lays out a program folder with the updater
and the stand-in main program in a fresh folder below --artifacts, publishes
a release in nginx's document root, starts nginx on --port with its own
configuration (from the demo's template), drives the real window through the
tooling package's driver for that build and checks what ends up on disk and
which processes run.

Linux: run inside `dbus-run-session` so that the accessibility bus is
private. Exit status 0: passed; 1: failed (the reason is printed, screenshots
are kept in the scenario's folder); 77: skipped (no display or Wine session,
or no nginx).
"""

import os
import re
import shutil
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True  # no cache files beside the sources

from updatetool.nginx import Nginx, nginx_binary  # noqa: E402
from updatetool.ports import nothing_listens  # noqa: E402
from updatetool.processes import end_process  # noqa: E402
from updatetool.profile import manifest, version_file  # noqa: E402
from updatetool.programfolder import ProgramFolder, finished_update_problems  # noqa: E402
from updatetool.scenarios import scenario_main  # noqa: E402
from updatetool.systems import SYSTEMS, read_marks  # noqa: E402
from updatetool.texts import (  # noqa: E402
    ALREADY_NEWEST, BASE_PATH, CHECK_NETWORK_ERROR, DOWNLOAD_DONE, DOWNLOAD_NETWORK_ERROR,
    INSTALL_FAILED, NEW_VERSION_FOUND, UPDATE_SUCCEEDED, download_label)
from updatetool.waiting import SETTLE, Failure, check, wait_for  # noqa: E402


class Stage:
    """One scenario's folders, processes and checks."""

    def __init__(self, args):
        self.args = args
        system = getattr(args, "system", "linux")
        self.system = SYSTEMS[system](args)
        self.folder = os.path.join(args.artifacts, "e2e" if system == "linux"
                                   else f"e2e-{system}", args.scenario)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.program = ProgramFolder(os.path.join(self.folder, "program"),
                                     self.system.processes)
        self.www = os.path.join(self.folder, "www")
        self.release = ProgramFolder(os.path.join(self.www, *BASE_PATH.split("/")))
        os.makedirs(self.program.root)
        os.makedirs(self.release.root)
        self.nginx = None
        self.proxy = None  # a poor network before nginx, when the scenario starts one
        self.window = None  # the updater's driver, once started
        self.stubs = []  # the old main programs started here
        self.log = None
        self.shot_number = 0

    @property
    def stub(self):
        return self.stubs[0] if self.stubs else None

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
        (name -> bytes) next to it. The manifest is GBK text, and a file is
        stored under the GBK bytes of its name, as the updater asks for it."""
        self.release.write("update.ini", manifest(version, listed).encode("gbk"))
        for name, data in files.items():
            self.release.write(name.encode("gbk"), data)

    def stub_release(self, version):
        """The Linux stand-in as release `version`: the same program with a
        trailer that makes the file differ."""
        with open(self.args.stub, "rb") as f:
            return f.read() + f"\nrelease {version}\n".encode()

    # --- processes ---

    def start_nginx(self, limit_rate="0", port=None):
        """nginx on `port`, by default the updater's own."""
        port = port or self.args.port
        self.nginx = Nginx(self.args.template, os.path.join(self.folder, "server"), self.www,
                           port, limit_rate)
        # Listening sockets of nginx reuse the address, so connections of an
        # earlier test still closing on the port don't keep it from binding.
        check(nothing_listens(port), f"port {port} is taken by another program")
        check(self.nginx.start(), f"nginx ended at start; see {self.nginx.error_log}")

    def start_stub(self):
        """Starts the program folder's Tolvier.exe, waits for its mark and
        returns its pid."""
        before = len(self.marks())
        stub = self.system.start(self.program.main_program, self.program.root, self.env())
        self.stubs.append(stub)
        self.marks_after(before + 1, "the stand-in main program to start")
        return stub.pid

    def marks(self):
        """The stand-in's marks in the program folder, in order of start."""
        return read_marks(self.program.root)

    def marks_after(self, count, what="the main program's restart"):
        """The marks once there are `count` of them."""
        return wait_for(what, lambda: self.marks() if len(self.marks()) >= count else None,
                        30)

    def env(self):
        env = self.system.env(self.folder)
        env["TOLVIER_STUB_SECONDS"] = "60"
        env.pop("TOLVIER_STUB_MARK", None)
        return env

    def start_updater(self):
        self.log = open(os.path.join(self.folder, "driver.log"), "wb")
        self.window = self.system.driver(self.log)
        with open(os.path.join(self.folder, "updater.out"), "wb") as out:
            self.window.start(self.program.path("update.exe"), self.folder, self.env(), out)
        self.window.wait_main_window()
        self.shot("window")

    def dismiss_box(self, expected):
        self.window.dismiss_box(expected, lambda: self.shot("box"))

    def run_installing_update(self, what="the update"):
        """Starts the updater, presses the check button and answers the three
        boxes of an update that installs; fails unless it then ends with
        status 0."""
        self.start_updater()
        self.window.press_check_button()
        for box in (NEW_VERSION_FOUND, DOWNLOAD_DONE, UPDATE_SUCCEEDED):
            self.dismiss_box(box)
        status = self.wait_updater_end()
        check(status == 0, f"{what}: the updater ended with status {status}")

    def wait_updater_end(self, seconds=30):
        return self.window.wait_exit(seconds)

    def close_and_expect_end(self):
        self.window.close_main_window()
        status = self.wait_updater_end(30)
        check(status == 0, f"the updater ended with status {status} after the close")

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
        for stub in self.stubs:
            if stub.poll() is None:
                end_process(stub.pid)
        if self.proxy:
            self.proxy.stop()
        if self.nginx:
            self.nginx.stop()
        if self.log:
            self.log.close()

    def restarted_pid(self, old_pids):
        """The pid of the main program that the updater started once the
        main programs `old_pids` were stopped."""
        return self.system.restarted_pid(self.marks_after(len(old_pids) + 1),
                                         self.program.running_main_programs, old_pids)

    def restart_marks(self):
        """The marks once the updater has started the one old main program
        again."""
        return self.marks_after(2)

    # --- checks ---

    def check_installed(self, files, old_pid, new_pid):
        """The one check of a finished update from 1.0 to 2.0."""
        problems = finished_update_problems(self.program, "2.0", files, "1.0", old_pid, new_pid)
        check(not problems, "; ".join(problems))

    def asked(self):
        """The requests the server was asked, as (method, path as bytes,
        protocol); nginx logs bytes outside ASCII as \\xHH."""
        asked = []
        for line in self.nginx.requests():
            method, target, protocol = line.split('"')[1].split(" ")
            raw = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda hit: "%" + hit.group(1), target)
            asked.append((method, urllib.parse.unquote_to_bytes(raw), protocol))
        return asked


# --- the scenarios ------------------------------------------------------------------

# A listed file whose name the manifest writes in GBK.
GBK_NAME = "皮肤.dat"


def full_update(stage):
    """Two running instances of the old main program, both stopped after the
    announcement; files replaced and added byte for byte, one of them named
    in GBK; version.ini updated; the update folder gone; the new main
    program started from the program folder; exit status 0."""
    system = stage.system
    stage.install("1.0", {"skin\\theme.dat": "theme 1.0\n",
                          system.disk_name(GBK_NAME): "gbk 1.0\n"})
    # The updater makes no folders: the listed subfolder must be there in the
    # update folder too, as an earlier run leaves it.
    os.makedirs(os.path.join(stage.program.update_folder, "skin"))
    listed = ["Tolvier.exe", "readme.txt", "skin\\theme.dat", GBK_NAME]
    release = {"Tolvier.exe": system.new_main_program(), "readme.txt": b"new in 2.0\n",
               "skin\\theme.dat": b"theme 2.0\n", GBK_NAME: b"gbk 2.0\n"}
    stage.publish("2.0", listed, release)
    stage.start_nginx()
    old_pids = [stage.start_stub(), stage.start_stub()]
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(NEW_VERSION_FOUND)
    stage.window.wait_box(DOWNLOAD_DONE)
    check(stage.window.label_text() == download_label(4, 4),
          f'the label says "{stage.window.label_text()}" after the download')
    check(not stage.window.check_button_showing(), "the check button is shown during the update")
    check(all(stub.poll() is None for stub in stage.stubs),
          "a main program was stopped before the announcement")
    stage.dismiss_box(DOWNLOAD_DONE)
    stage.window.wait_box(UPDATE_SUCCEEDED)
    check(all(stub.poll() is not None for stub in stage.stubs),
          "an old main program still runs after the copies")
    stage.dismiss_box(UPDATE_SUCCEEDED)
    status = stage.wait_updater_end()
    check(status == 0, f"the updater ended with status {status}")

    new_pid = stage.restarted_pid(old_pids)
    marks = stage.marks()
    check(len(marks) == 3, f"the main program was started {len(marks) - 2} times by the updater")
    check(system.names_file(marks[2]["exe"], stage.program.main_program),
          f"the restarted main program runs {marks[2]['exe']}")
    # The Windows stand-in names its release; the Linux one is told by its file.
    check(marks[2].get("version", "2.0") == "2.0",
          f"the restarted main program is version {marks[2].get('version')}")
    installed = {system.disk_name(name) if name == GBK_NAME else name: data
                 for name, data in release.items()}
    stage.check_installed(installed, old_pids[0], new_pid)

    base = f"/{BASE_PATH}/".encode()
    expected = [("GET", base + b"update.ini", "HTTP/1.1")]
    for name in listed:
        path = base + name.replace("\\", "/").encode("gbk")
        expected += [("HEAD", path, "HTTP/1.1"), ("GET", path, "HTTP/1.1")]
    check(stage.asked() == expected, f"the server was asked {stage.asked()}, expected {expected}")


def no_newer_version(stage):
    """The installed version is offered: the button comes back, and a second
    check runs the whole check again."""
    stage.install("2.0")
    stage.publish("2.0", ["Tolvier.exe"], {"Tolvier.exe": stage.system.new_main_program()})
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
    manifest_request = ("GET", f"/{BASE_PATH}/update.ini".encode(), "HTTP/1.1")
    check(stage.asked() == [manifest_request] * 2, f"the server was asked {stage.asked()}")
    check(stage.program.read("Tolvier.exe") == before, "Tolvier.exe changed")
    check(stage.program.version() == "2.0", "version.ini changed")
    stage.close_and_expect_end()


def server_down(stage):
    """Nothing listens on the port: the network message, the button stays
    hidden, nothing is written."""
    stage.install("1.0")
    check(nothing_listens(stage.args.port),
          f"port {stage.args.port} is taken by another program")
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(CHECK_NETWORK_ERROR)
    stage.shot("stopped")
    time.sleep(SETTLE)  # the button would be back by now, were it coming back
    check(not stage.window.check_button_showing(), "the check button is shown after the failure")
    check(not stage.program.update_folder_exists(), "the update folder was created")
    check(stage.program.version() == "1.0", "version.ini changed")
    stage.close_and_expect_end()


def missing_file(stage):
    """The download fails midway: the second listed file is missing on the
    server. The download message, nothing installed, the main program left
    running."""
    new_main = stage.system.new_main_program()
    stage.install("1.0")
    stage.publish("2.0", ["Tolvier.exe", "readme.txt"], {"Tolvier.exe": new_main})
    stage.start_nginx()
    old_pid = stage.start_stub()
    before = stage.program.read("Tolvier.exe")
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(NEW_VERSION_FOUND)
    stage.dismiss_box(DOWNLOAD_NETWORK_ERROR)
    stage.shot("stopped")
    time.sleep(SETTLE)  # a further box would be shown by now
    check(stage.window.box_text() is None, f'a further message box: "{stage.window.box_text()}"')
    check(not stage.window.check_button_showing(), "the check button is shown after the failure")
    check(stage.program.read("Tolvier.exe") == before, "Tolvier.exe was replaced")
    check(not os.path.exists(stage.program.path("readme.txt")), "readme.txt was installed")
    check(stage.program.version() == "1.0", "version.ini changed")
    check(stage.stub.poll() is None and stage.program.running_main_programs() == [old_pid],
          "the main program was stopped or started")
    check(stage.program.read("update\\Tolvier.exe") == new_main,
          "the update folder does not keep the file downloaded before")
    check(not os.path.exists(stage.program.path("update\\readme.txt")),
          "the missing file was saved")
    stage.close_and_expect_end()


def read_only_target(stage):
    """The second of three copies meets a read-only file: no file is
    replaced, one failure message, version.ini unchanged, the update folder
    kept whole, the main program stopped and started again, the updater open
    with its button hidden."""
    old = {"a.txt": b"a 1.0\n", "locked.dat": b"locked 1.0\n", "c.txt": b"c 1.0\n"}
    new = {"a.txt": b"a 2.0\n", "locked.dat": b"locked 2.0\n", "c.txt": b"c 2.0\n"}
    stage.install("1.0", old)
    os.chmod(stage.program.path("locked.dat"), 0o444)
    stage.publish("2.0", list(new), new)
    stage.start_nginx()
    stage.start_stub()
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(NEW_VERSION_FOUND)
    stage.dismiss_box(DOWNLOAD_DONE)
    stage.dismiss_box(INSTALL_FAILED)
    time.sleep(SETTLE)  # a further box, or the end, would be here by now
    check(stage.window.running(), "the updater ended after the failed copy")
    check(stage.window.box_text() is None, f'a further message box: "{stage.window.box_text()}"')
    check(not stage.window.check_button_showing(), "the check button is shown after the failure")
    stage.shot("stopped")
    after = {name: stage.program.read(name) for name in old}
    check(after == old, f"the program folder holds {after}")
    check(stage.program.version() == "1.0", "version.ini changed")
    kept = {name: stage.program.read("update\\" + name) for name in new}
    check(kept == new, f"the update folder holds {kept}")
    check(os.path.exists(stage.program.path("update\\update.ini")),
          "the update folder lost its manifest")
    check(stage.stub.poll() is not None, "the main program was not stopped")
    stage.marks_after(2)
    check(len(stage.program.running_main_programs()) == 1, "the main program does not run again")
    stage.close_and_expect_end()


def close_during_download(stage):
    """The window is closed while a slow file downloads: the window stays
    until the work is done, the later boxes close by themselves, the install
    happens, and the program ends with status 0."""
    big = os.urandom(1536 * 1024)  # at 512 KiB/s, three seconds on the wire
    release = {"Tolvier.exe": stage.system.new_main_program(), "big.dat": big}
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
    new_pid = stage.restarted_pid([old_pid])
    check(stage.stub.poll() is not None, "the main program was not stopped")
    stage.check_installed(release, old_pid, new_pid)


SCENARIOS = {
    "FullUpdate": full_update,
    "NoNewerVersion": no_newer_version,
    "ServerDown": server_down,
    "MissingFile": missing_file,
    "ReadOnlyTarget": read_only_target,
    "CloseDuringDownload": close_during_download,
}


def add_arguments(parser):
    parser.add_argument("--program", required=True, help="the updater built for the port")
    parser.add_argument("--stub", required=True, help="the stand-in main program (1.0)")
    parser.add_argument("--new-stub", help="wine: the stand-in main program's 2.0 build")
    parser.add_argument("--port", required=True, type=int)
    parser.add_argument("--template", required=True, help="the nginx configuration template")
    parser.add_argument("--artifacts", required=True)


def why_not(args):
    """Why the scenario cannot run here, or None."""
    reason = SYSTEMS[args.system](args).why_not()
    if reason is None and nginx_binary() is None:
        reason = "nginx is not installed (scripts/deps installs nginx-light)"
    return reason


def run_on_stage(scenario, args):
    """Runs `scenario` on a stage of its own; on a failure says where its
    screenshots and logs are."""
    check(args.system != "wine" or args.new_stub, "--system wine needs --new-stub")
    stage = Stage(args)
    try:
        scenario(stage)
    except Failure:
        stage.shot("failure")
        if stage.window and stage.window.process and not stage.window.running():
            print(f"(the updater had ended, status {stage.window.process.returncode})")
        print(f"screenshots and logs: {stage.folder}")
        raise
    finally:
        stage.cleanup()


def run(args):
    run_on_stage(SCENARIOS[args.scenario], args)


if __name__ == "__main__":
    scenario_main(__doc__, SCENARIOS, add_arguments, why_not, run)
