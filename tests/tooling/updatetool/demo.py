"""The demo's run, after scripts/demo has installed what is missing: the
update server, the builds, the program folder, the updater (a person clicks,
or `selfdrive` drives it under Xvfb), what changed, and the verdict, which is
the end-to-end tests' check of a finished update.

    python3 -m updatetool.demo [--headless | --windows | --windows-x86] [--signed]

With --signed, the demo makes a signing key (update-release keygen), builds
a signing updater with its public key, signs the release (make --sign) and
checks it as a signing updater would (check --public-key) before the run.

With --windows, the 64-bit Windows build runs under Wine instead, inside a
Wine session (tests/wine/session gives its prefix, code page 936, Xvfb and
virtual desktop; scripts/demo --windows starts it) and drives itself through
WindowDriver.exe, the Win32 window driver of the tests; --windows-x86 does
the same with the 32-bit build, in a 32-bit Wine session.

Run from the project's root folder (scripts/demo does). Exits 0 only when
the program folder ended on the new version.
"""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from .nginx import start_on_free_port
from .processes import end_process, processes_of
from .programfolder import ProgramFolder, finished_update_problems
from .texts import BASE_PATH
from .waiting import wait_until
from .selfdrive import drive
from .systems import read_marks
from .wine_driver import WineDriver, WineProcesses, windows_path, wine_processes_of
from .wine_driver import screenshot as wine_screenshot
from .wine_driver import wine_session_ready
from .xserver import start_xvfb

OLD_VERSION = "1.0"
NEW_VERSION = "2.0"
RELEASE_FILES = ["Tolvier.exe", "readme.txt", "skin/theme.dat"]


def step(text):
    print(f"\n== {text}")


def quoted_lines(path, prefix="  | "):
    """Prints the lines of text file `path`, without carriage returns."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().replace("\r", "").splitlines():
            print(prefix + line)


def listing(folder, files_only=False):
    """The entries below `folder` as find lists them, sorted, without './'."""
    found = []
    for top, folders, files in os.walk(folder):
        for name in files + ([] if files_only else folders):
            found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


# What the stand-in main programs write about themselves in the program folder.
MAIN_PROGRAM_LOGS = ("tolvier.log", "started.mark")


def snapshot(folder):
    """name -> (size, start of the SHA-256) of every file in `folder` but
    the main program's log."""
    result = {}
    for name in listing(folder, files_only=True):
        if os.path.basename(name) in MAIN_PROGRAM_LOGS:
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        result[name] = (str(len(data)), hashlib.sha256(data).hexdigest()[:16])
    return result


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Demo:
    """One run; every process it starts is ended by finish()."""

    def __init__(self, headless, signed=False):
        self.headless = headless
        self.signed = signed
        self.public_key = None
        self.work = tempfile.mkdtemp(prefix="update-demo.", dir=os.environ.get("TMPDIR", "/tmp"))
        self.program = os.path.join(self.work, "program")  # the demo program folder
        self.server = os.path.join(self.work, "server")  # nginx: configuration, pid, logs, temp
        self.www = os.path.join(self.work, "www")  # nginx's document root
        self.release = os.path.join(self.www, *BASE_PATH.split("/"))
        self.shots = os.path.join(self.work, "screenshots")
        for folder in (self.program, os.path.join(self.server, "temp"), self.release, self.shots):
            os.makedirs(folder, exist_ok=True)
        self.nginx = None
        self.xvfb = None
        self.updater = None
        self.tolvier = None

    def processes_of(self, name):
        """The processes whose executable is the program folder's `name`: for
        Tolvier.exe the old one started here and the new one the updater
        started (no child of this one, and it outlives the updater)."""
        return processes_of(os.path.join(self.program, name))

    def finish(self):
        if self.updater:
            end_process(self.updater.pid)
        pids = self.processes_of("update.exe") + self.processes_of("Tolvier.exe")
        for pid in pids + ([self.tolvier.pid] if self.tolvier else []):
            end_process(pid)
        if self.nginx:
            self.nginx.stop()
        if self.xvfb:
            end_process(self.xvfb.pid)

    def shot(self, name):
        """The whole screen as it is now, numbered after selfdrive's."""
        number = len([f for f in os.listdir(self.shots) if f.endswith(".png")])
        path = os.path.join(self.shots, f"{number + 1:02d}-{name}.png")
        if subprocess.run(["import", "-window", "root", path], capture_output=True,
                          timeout=20).returncode == 0:
            print(f"  screenshot: {os.path.basename(path)}")
        else:
            print("  (no screenshot: import failed)")

    def run(self):
        step("Starting the update server (nginx) on a free loopback port")
        self.nginx = start_on_free_port(
            "demo/nginx.conf.in", self.server, self.www, "demo-token.txt", 5,
            lambda port, attempt: print(f"nginx did not come up on port {port}"
                                        f" (attempt {attempt}); trying another port"))
        if not self.nginx:
            print(f"FAILED: nginx would not start; see {self.server}/error.log"
                  f" and {self.server}/nginx.out")
            return 1
        port = self.nginx.port
        base_url = f"http://127.0.0.1:{port}/{BASE_PATH}/"
        print(f"nginx runs (pid {self.nginx.pid}); update base address: {base_url}")

        updater, old_tolvier, new_tolvier = self.build_programs(port, base_url)
        self.lay_out(updater, old_tolvier, new_tolvier, base_url)
        before = snapshot(self.program)
        version_before = os.path.join(self.work, "version-before.ini")
        shutil.copy(os.path.join(self.program, "version.ini"), version_before)

        if not self.open_display():
            return 1
        # The updater removes its update folder to the trash: this run's own, not yours.
        os.environ["XDG_DATA_HOME"] = os.path.join(self.work, "data")

        step(f"Starting Tolvier.exe {OLD_VERSION} from the program folder")
        if not self.start_main_program():
            print(f"FAILED: Tolvier.exe {OLD_VERSION} did not start")
            return 1
        print(f"Tolvier.exe {OLD_VERSION} runs (pid {self.tolvier.pid})")

        requests_before = len(self.nginx.requests())
        updater_status = self.run_updater()
        print(f"update.exe ended, exit status {updater_status}")

        # Tolvier.exe as started by the updater: give it a moment to say so.
        wait_until(self.new_main_program_started, 10)
        if self.headless:
            time.sleep(0.5)
            self.shot("after")

        self.tell_changes(before, version_before)
        started_new = self.tell_main_programs(new_tolvier)
        print()
        print("What the update server was asked (nginx access log):")
        for line in self.nginx.requests()[requests_before:]:
            print("  " + line)
        return self.verdict(started_new)

    def build_programs(self, port, base_url):
        """Builds the updater for `base_url` and the two releases of the
        stand-in main program; returns their three paths."""
        jobs = str(os.cpu_count() or 1)
        configure = ["cmake", "--preset", "demo", f"-DUPDATE_SERVER_HOST=127.0.0.1:{port}"]
        if self.signed:
            step("Making a signing key with update-release keygen (build-demo/)")
            self.build(configure, "cmake-tool.log")
            self.build(["cmake", "--build", "build-demo", "--target", "update_release_exe",
                        "-j", jobs])
            self.make_key(["build-demo/update-release"])
            configure.append(f"-DUPDATE_PUBLIC_KEYS={self.public_key}")
        step(f"Building the {'signing ' if self.signed else ''}updater for {base_url}"
             " (build-demo/)")
        self.build(configure, "cmake-updater.log")
        self.build(["cmake", "--build", "build-demo", "--target", "update_exe", "-j", jobs])

        step(f"Building the stand-in main program Tolvier.exe {OLD_VERSION} and {NEW_VERSION}"
             " (build-demo-programs/)")
        self.build(["cmake", "-S", "demo", "-B", "build-demo-programs", "-G", "Ninja",
                    f"-DDEMO_OLD_VERSION={OLD_VERSION}", f"-DDEMO_NEW_VERSION={NEW_VERSION}"],
                   "cmake-programs.log")
        self.build(["cmake", "--build", "build-demo-programs", "-j", jobs])
        return ("build-demo/update.exe",
                f"build-demo-programs/tolvier-{OLD_VERSION}/Tolvier.exe",
                f"build-demo-programs/tolvier-{NEW_VERSION}/Tolvier.exe")

    # How update-release runs on this system, and the system the release is for.
    TOOL = ["build-demo/update-release"]
    SYSTEM = "linux"

    def tool_path(self, path):
        return path

    def make_key(self, tool):
        """Makes the signing key in the work folder; keeps its public key."""
        key = os.path.join(self.work, "vendor.key")
        output = subprocess.run(tool + ["keygen", self.tool_path(key)], check=True,
                                capture_output=True, text=True).stdout
        print("\n".join("  | " + line for line in output.splitlines()))
        self.public_key = re.search(r"^public key: (\S+)", output, re.M).group(1)

    def sign_release(self, base_url):
        """Signs the published release with the key, then checks it as the
        signing updater will."""
        step("Signing the release: update-release make --sign, then check --public-key")
        key = self.tool_path(os.path.join(self.work, "vendor.key"))
        subprocess.run(self.TOOL + ["make", self.tool_path(self.release), "--version", NEW_VERSION,
                                    "--system", self.SYSTEM, "--allow-subfolders", "--sign", key,
                                    "--expires-days", "30"], check=True,
                       stderr=subprocess.DEVNULL)
        check = subprocess.run(self.TOOL + ["check", base_url, "--installed", OLD_VERSION,
                                            "--system", self.SYSTEM, "--allow-subfolders",
                                            "--public-key", self.public_key],
                               capture_output=True, text=True)
        for line in check.stdout.splitlines()[-8:]:
            print("  | " + line)

    @property
    def main_program_log(self):
        return os.path.join(self.program, "tolvier.log")

    def start_main_program(self):
        """Starts the old Tolvier.exe as self.tolvier; returns whether it
        said that it runs."""
        self.tolvier = subprocess.Popen(["./Tolvier.exe"], cwd=self.program,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        started = re.compile(rf"^Tolvier {re.escape(OLD_VERSION)} started.*pid {self.tolvier.pid}$",
                             re.M)
        return wait_until(lambda: started.search(read_text(self.main_program_log)), 10)

    def new_main_program_started(self):
        new_started = re.compile(rf"^Tolvier {re.escape(NEW_VERSION)} started", re.M)
        return new_started.search(read_text(self.main_program_log))

    def build(self, command, log=None):
        """Runs a build step; its output goes to `log` in the work folder, or
        to this one's. Raises CalledProcessError when it fails."""
        sys.stdout.flush()
        if log:
            with open(os.path.join(self.work, log), "wb") as out:
                subprocess.run(command, stdout=out, check=True)
        else:
            subprocess.run(command, check=True)

    def lay_out(self, updater, old_tolvier, new_tolvier, base_url):
        step(f"Laying out the program folder on version {OLD_VERSION}"
             f" and publishing version {NEW_VERSION}")
        for source in (updater, old_tolvier, "demo/installed/version.ini"):
            shutil.copy(source, self.program)
        os.makedirs(os.path.join(self.program, "skin"))
        shutil.copy("demo/installed/skin/theme.dat", os.path.join(self.program, "skin"))
        # The updater makes no folders of its own: a listed file in a subfolder is
        # saved into that subfolder of the update folder, which must be there, as an
        # earlier run leaves it. The update folder is removed again on success.
        os.makedirs(os.path.join(self.program, "update", "skin"))
        for source in ("demo/release/update.ini", "demo/release/readme.txt", new_tolvier):
            shutil.copy(source, self.release)
        os.makedirs(os.path.join(self.release, "skin"))
        shutil.copy("demo/release/skin/theme.dat", os.path.join(self.release, "skin"))
        if self.signed:
            self.sign_release(base_url)

        print(f"Program folder: {self.program}")
        for name in listing(self.program):
            print("  " + name)
        print("(update/skin is what an earlier run leaves behind: the updater saves skin\\theme.dat")
        print(" there and makes no folders of its own.)")
        print(f"Published under {base_url}:")
        for name in listing(self.release, files_only=True):
            print("  " + name)
        print("update.ini:")
        quoted_lines(os.path.join(self.release, "update.ini"))

    def open_display(self):
        """Chooses the display: $DISPLAY, or an Xvfb of this run's own.
        False when Xvfb would not start."""
        os.environ["GDK_GL"] = "disable"
        display = os.environ.get("DISPLAY", "")
        if not self.headless and display and subprocess.run(
                ["xdotool", "getdisplaygeometry"], capture_output=True).returncode != 0:
            print(f"DISPLAY={display} cannot be opened; running under Xvfb instead")
            self.headless = True
        if not display:
            self.headless = True
        if not self.headless:
            return True
        step("Starting Xvfb (no display to show the window on)")
        self.xvfb, display = start_xvfb(self.work)
        if display is None:
            print(f"FAILED: Xvfb did not start; see {self.work}/xvfb.log")
            return False
        os.environ["DISPLAY"] = display
        # Tolvier.exe has no use for the accessibility bus; the updater gets a
        # private one of its own.
        os.environ["NO_AT_BRIDGE"] = "1"
        print(f"Xvfb runs on {display} (pid {self.xvfb.pid})")
        return True

    def run_updater(self):
        """Runs the updater to its end; returns its exit status as told."""
        updater = os.path.join(self.program, "update.exe")
        output = os.path.join(self.work, "updater.out")
        if not self.headless:
            step(f"Starting the updater {updater}")
            with open(output, "wb") as out:
                self.updater = subprocess.Popen([updater], cwd=self.work,
                                                stdin=subprocess.DEVNULL, stdout=out, stderr=out)
            print(f"update.exe runs (pid {self.updater.pid})")
            print()
            print('In the window "Quenlark 升级程序 V1.0", press "检查更新", then OK in each message')
            print(f"box. The updater stops Tolvier.exe {OLD_VERSION}, installs {NEW_VERSION},"
                  " starts it and quits.")
            print("(This script waits for the updater to end, 30 minutes at most.)")
            sys.stdout.flush()
            try:
                status = self.updater.wait(timeout=1800)
            except subprocess.TimeoutExpired:
                print("The updater still runs after 30 minutes; ending it.")
                end_process(self.updater.pid)
                status = "(ended by the demo)"
            self.updater = None
            return status
        step(f"Starting the updater and driving its window (Xvfb {os.environ['DISPLAY']}:"
             " xdotool presses Enter, the texts are read through the accessibility bus,"
             " import keeps screenshots)")
        sys.stdout.flush()
        # A private session bus carries the accessibility bus that the boxes are read through.
        errors = os.path.join(self.work, "drive.err")
        with open(errors, "wb") as err:
            driver = subprocess.Popen(
                ["dbus-run-session", "--", sys.executable, "-m", "updatetool.selfdrive",
                 "--updater", updater, "--shots", self.shots, "--output", output],
                env=dict(os.environ, NO_AT_BRIDGE="0"), stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=err)
            # The accessibility registry greets on the shared output; that line is dropped.
            for line in driver.stdout:
                if not line.startswith(b"SpiRegistry daemon is running"):
                    sys.stdout.buffer.write(line)
                    sys.stdout.flush()
            status = driver.wait()
        if status != 0:
            print(f"(errors of the driver and the session bus, {errors}:)")
            for line in read_text(errors).splitlines()[-20:]:
                print(line)
        return status

    def tell_changes(self, before, version_before):
        step(f"What changed in the program folder {self.program}")
        after = snapshot(self.program)
        for name in sorted(set(before) | set(after)):
            if name not in before:
                size, digest = after[name]
                print(f"  added      {name:<20} {size:>9} bytes  sha256 {digest}")
            elif name not in after:
                size, digest = before[name]
                print(f"  removed    {name:<20} {size:>9} bytes  sha256 {digest}")
            elif before[name][1] != after[name][1]:
                print(f"  replaced   {name:<20} {before[name][0]:>9} -> {after[name][0]} bytes"
                      f"  sha256 {before[name][1]} -> {after[name][1]}")
            else:
                print(f"  unchanged  {name:<20} {before[name][0]:>9} bytes")
        update = os.path.join(self.program, "update")
        if os.path.isdir(update):
            print("  the update folder is still there:")
            for name in ["update"] + ["update/" + entry for entry in listing(update)]:
                print("    " + name)
        else:
            print(f"  the update folder is gone {self.where_removed()}")
        print("version.ini before:")
        quoted_lines(version_before)
        print("version.ini after:")
        quoted_lines(os.path.join(self.program, "version.ini"))

    def where_removed(self):
        return f"(to the trash of this run: {os.environ['XDG_DATA_HOME']}/Trash)"

    def tell_main_programs(self, new_tolvier):
        """Tells which Tolvier.exe runs; returns the pid the updater started
        the new version as, or None."""
        step("Which Tolvier.exe runs now")
        print("tolvier.log (each start and end of Tolvier.exe in the program folder):")
        lines = read_text(self.main_program_log).splitlines()
        for line in lines:
            print("  | " + line)
        running_new = None
        running = self.processes_of("Tolvier.exe")
        for pid in running:
            starts = [line for line in lines if line.endswith(f" pid {pid}") and " started" in line]
            found = re.match(r"Tolvier (\S*) started", starts[-1]) if starts else None
            version = found.group(1) if found else None
            same = ""
            try:
                if read_bytes(f"/proc/{pid}/exe") == read_bytes(new_tolvier):
                    same = f", its file is the {NEW_VERSION} build"
            except OSError:
                pass
            print(f"  pid {pid} runs Tolvier.exe {version or 'of unknown version'}{same}")
            if version == NEW_VERSION:
                running_new = pid
        if not running:
            print("  no Tolvier.exe runs from the program folder")
        # Only the updater starts the new version; its own line in the log tells it did.
        starts = [re.match(rf"Tolvier {re.escape(NEW_VERSION)} started.*pid (\d+)$", line)
                  for line in lines]
        starts = [int(found.group(1)) for found in starts if found]
        started_new = starts[-1] if starts else None
        if started_new and not running_new:
            print(f"  (Tolvier.exe {NEW_VERSION} was started, pid {started_new}, and has ended"
                  " since: closed by")
            print("   hand, or stopped by another program that stops every Tolvier.exe on this"
                  " machine)")
        self.running_new = running_new
        return started_new

    def program_folder(self):
        return ProgramFolder(self.program)

    def verdict(self, started_new):
        # The person may have closed the new Tolvier.exe by then: started is enough.
        files = {name: read_bytes(os.path.join(self.release, name)) for name in RELEASE_FILES}
        problems = finished_update_problems(self.program_folder(), NEW_VERSION, files,
                                            OLD_VERSION, self.tolvier.pid, started_new,
                                            new_must_run=False)
        print()
        if self.headless:
            print(f"Screenshots of each step: {self.shots}")
        print("Everything of this run (program folder, server logs, updater output)"
              f" is kept in {self.work}")
        if not problems:
            if self.running_new:
                print(f"RESULT: success. The program folder is on version {NEW_VERSION},"
                      f" and Tolvier.exe {NEW_VERSION} runs (pid {self.running_new}).")
            else:
                print(f"RESULT: success. The program folder is on version {NEW_VERSION};"
                      f" the updater started Tolvier.exe {NEW_VERSION} (pid {started_new}).")
            return 0
        print(f"RESULT: FAILED. The program folder did not end on version {NEW_VERSION}:")
        for problem in problems:
            print(f"  - {problem}")
        return 1


class WindowsDemo(Demo):
    """The same run with the Windows build under Wine, inside a Wine session
    (its prefix, code page 936, Xvfb and virtual desktop): always driven by
    itself, through WindowDriver.exe, with screenshots of the session's
    desktop. The stand-in main program is the tests' Windows one, built as
    1.0 and 2.0; each start leaves a line in started.mark in the program
    folder with its version, Windows process id and file."""

    # The configure preset and the tree it writes.
    PRESET = "demo-windows"
    BUILD = "build-demo-windows"
    # Debian's 64-bit loader, as the build's tests take it: with the 32-bit
    # Wine beside it, "wine" would run the program as a process of its own.
    WINE = shutil.which("wine64", path="/usr/lib/wine") or "wine"
    TOOL = [WINE, f"{BUILD}/update-release.exe"]
    SYSTEM = "windows"

    def __init__(self, signed=False):
        super().__init__(headless=True, signed=signed)
        self.driver = None

    def tool_path(self, path):
        return windows_path(path)

    def processes_of(self, name):
        return wine_processes_of(os.path.join(self.program, name))

    def program_folder(self):
        return ProgramFolder(self.program, WineProcesses())

    def build_programs(self, port, base_url):
        step(f"Building the Windows updater for {base_url}, the stand-in main program"
             f" Tolvier.exe {OLD_VERSION} and {NEW_VERSION} and the window driver"
             f" ({self.BUILD}/, mingw-w64)")
        jobs = str(os.cpu_count() or 1)
        configure = ["cmake", "--preset", self.PRESET, f"-DUPDATE_SERVER_HOST=127.0.0.1:{port}"]
        if self.signed:
            self.build(configure, "cmake-tool.log")
            self.build(["cmake", "--build", self.BUILD, "--target", "update_release_exe",
                        "-j", jobs], "build-tool.log")
            self.make_key(self.TOOL)
            configure.append(f"-DUPDATE_PUBLIC_KEYS={self.public_key}")
        self.build(configure, "cmake-updater.log")
        self.build(["cmake", "--build", self.BUILD, "-j", jobs, "--target", "update_exe",
                    "TolvierStub", "TolvierStubNew", "WindowDriver"], "build.log")
        return (f"{self.BUILD}/update.exe", f"{self.BUILD}/tests/programs/Tolvier.exe",
                f"{self.BUILD}/tests/programs-2.0/Tolvier.exe")

    def marks(self):
        """The stand-in's marks in the program folder, in order of start."""
        return read_marks(self.program)

    def start_main_program(self):
        env = dict(os.environ, TOLVIER_STUB_SECONDS="600")
        env.pop("TOLVIER_STUB_MARK", None)
        self.tolvier = subprocess.Popen(
            [self.WINE, windows_path(os.path.join(self.program, "Tolvier.exe"))], cwd=self.program,
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        return wait_until(lambda: any(m.get("version") == OLD_VERSION for m in self.marks()), 30)

    def new_main_program_started(self):
        return any(mark.get("version") == NEW_VERSION for mark in self.marks())

    def open_display(self):
        print(f"\nWine session: display {os.environ.get('DISPLAY')}, prefix"
              f" {os.environ.get('WINEPREFIX')}, locale {os.environ.get('LC_ALL')}")
        return True

    def run_updater(self):
        step("Starting the updater under Wine and driving its window (WindowDriver.exe reads"
             " the window and its boxes and presses them; import keeps screenshots)")
        self.driver = WineDriver(self.WINE, f"{self.BUILD}/tests/WindowDriver.exe",
                                 open(os.path.join(self.work, "driver.log"), "wb"))
        try:
            return drive(self.driver, os.path.join(self.program, "update.exe"), self.shots,
                         os.path.join(self.work, "updater.out"))
        finally:
            self.driver.end()
            self.driver.log.close()

    def shot(self, name):
        number = len([f for f in os.listdir(self.shots) if f.endswith(".png")])
        path = os.path.join(self.shots, f"{number + 1:02d}-{name}.png")
        print(f"  screenshot: {os.path.basename(path)}" if wine_screenshot(path)
              else "  (no screenshot: import failed)")

    def where_removed(self):
        return "(removed by the updater through Wine's shell)"

    def tell_main_programs(self, new_tolvier):
        step("Which Tolvier.exe runs now")
        print("started.mark (each start of Tolvier.exe in the program folder):")
        marks = self.marks()
        for mark in marks:
            print(f"  | Tolvier {mark.get('version')} started, Windows pid {mark.get('pid')},"
                  f" {mark.get('exe')}")
        running = self.processes_of("Tolvier.exe")
        others = [pid for pid in running if pid != self.tolvier.pid]
        for pid in running:
            which = OLD_VERSION if pid == self.tolvier.pid else "started by the updater"
            print(f"  Linux pid {pid} runs the program folder's Tolvier.exe ({which})")
        if not running:
            print("  no Tolvier.exe runs from the program folder")
        new = [mark for mark in marks if mark.get("version") == NEW_VERSION]
        self.running_new = others[0] if new and others else None
        if new and not others:
            print(f"  (Tolvier.exe {NEW_VERSION} was started and has ended since)")
            # Its Windows pid tells it from the old one all the same.
            return f"Windows pid {new[-1].get('pid')}"
        return self.running_new


class Windows32Demo(WindowsDemo):
    """The Windows run with the 32-bit build, in a 32-bit Wine session."""

    PRESET = "demo-windows-x86"
    BUILD = "build-demo-windows-x86"
    WINE = "wine"
    TOOL = [WINE, f"{BUILD}/update-release.exe"]


def main():
    arguments = sys.argv[1:]
    signed = "--signed" in arguments
    arguments = [argument for argument in arguments if argument != "--signed"]
    if arguments not in ([], ["--headless"], ["--windows"], ["--windows-x86"]):
        print("usage: scripts/demo [--headless | --windows | --windows-x86] [--signed]",
              file=sys.stderr)
        return 2
    sys.stdout.reconfigure(line_buffering=True)
    # Ended from outside, the run still ends what it started.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(130))
    if arguments in (["--windows"], ["--windows-x86"]):
        if not wine_session_ready():
            print(f"{arguments[0]} runs inside a Wine session: scripts/demo {arguments[0]}"
                  " starts one", file=sys.stderr)
            return 2
        demo = WindowsDemo(signed) if arguments == ["--windows"] else Windows32Demo(signed)
    else:
        demo = Demo(headless=arguments == ["--headless"], signed=signed)
    try:
        return demo.run()
    except subprocess.CalledProcessError as failure:
        return failure.returncode
    except KeyboardInterrupt:
        return 130
    finally:
        demo.finish()


if __name__ == "__main__":
    sys.exit(main())
