"""The two systems a build of the updater runs on in the scenario tests: the
Linux build in the real window under $DISPLAY, and the Windows build under
Wine inside a Wine session. Each says whether it can run here, how its
programs are started and found, which driver reads its window, and how the
stand-in main program's releases and marks look on it. `SYSTEMS` maps the
scripts' --system word to its class; each takes the script's arguments (the
stand-in's builds, the Wine loader, WindowDriver.exe).

The demo (updatetool.demo) runs on the same two systems, with what only the
demo does beside: how its builds are made, its display opened, its stand-in
main program started and told about, its updater driven. `DEMO_SYSTEMS`
maps the demo's system option to its demo system."""

import os
import re
import subprocess
import sys
from types import SimpleNamespace

from .gtk_driver import screenshot as gtk_screenshot
from .processes import end_process
from .programfolder import LinuxProcesses
from .selfdrive import drive
from .texts import MAIN_PROGRAM
from .waiting import wait_for
from .wine_driver import WINE64, WineDriver, WineProcesses, windows_path, wine_session_ready
from .wine_driver import screenshot as wine_screenshot
from .xserver import start_xvfb


# The stand-in main program's release installed in the demo's program folder
# and the one it publishes: the demo's Linux stand-in is built as each, the
# tests' Windows stand-in is built as these two (tests/programs, programs-2.0).
OLD_VERSION = "1.0"
NEW_VERSION = "2.0"


def read_text(path):
    """The text of file `path`; empty when it cannot be read."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def display_opens():
    """Whether the X display $DISPLAY can be opened; raises
    subprocess.TimeoutExpired when asking it takes over 10 s."""
    return subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                          timeout=10).returncode == 0


def make_signing_key(tool, key):
    """Runs `tool` (the command of update-release) keygen for the new key
    file `key`, named as the tool takes it; returns the tool's output and the
    public key it tells. Raises CalledProcessError when keygen fails."""
    output = subprocess.run(tool + ["keygen", key], check=True, capture_output=True,
                            text=True).stdout
    return output, re.search(r"^public key: (\S+)", output, re.M).group(1)


def read_marks(folder):
    """The stand-in main program's marks in the program folder `folder`, one
    a start, in order: each line of started.mark, its tab-separated
    name=value fields as a dict. None yet: an empty list."""
    try:
        with open(os.path.join(folder, "started.mark"), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    return [dict(field.split("=", 1) for field in line.split("\t") if "=" in field)
            for line in lines if line.strip()]


class LinuxSystem:
    """The Linux build in the real window under $DISPLAY; the stand-in's
    releases are one program, the new one with a trailer that makes the file
    differ (the system ignores bytes past the program's end)."""

    processes = LinuxProcesses()

    def __init__(self, args):
        self.args = args

    def why_not(self):
        """Why this system cannot run here, or None."""
        if not os.environ.get("DISPLAY"):
            return "no DISPLAY (scripts/test runs the tests under Xvfb)"
        if not display_opens():
            return f"DISPLAY={os.environ['DISPLAY']} cannot be opened"
        return None

    def env(self, folder):
        env = dict(os.environ, GDK_GL="disable", NO_AT_BRIDGE="0", LC_ALL="C.UTF-8")
        # The update folder goes to the trash: this scenario's own, not the user's.
        env["HOME"] = folder
        env["XDG_DATA_HOME"] = os.path.join(folder, "data")
        return env

    def driver(self, log):
        from updatetool.gtk_driver import GtkDriver  # only here: a skipped run needs no pyatspi
        return GtkDriver()

    def command(self, program):
        """The command that runs `program` (a full path) of this build."""
        return [program]

    def tool_path(self, path):
        """`path` as a program of this build takes it on its command line."""
        return path

    def start(self, program, cwd, env):
        return subprocess.Popen(self.command(program), cwd=cwd, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def new_main_program(self):
        with open(self.args.stub, "rb") as f:
            return f.read() + b"\nrelease 2.0\n"  # as Stage.stub_release makes it

    def disk_name(self, name):
        """The bytes a name listed in GBK gets on disk: the Linux build uses
        the listed bytes unconverted."""
        return name.encode("gbk")

    def names_file(self, mark_exe, path):
        """Whether a stand-in's mark names the program file `path`."""
        return mark_exe == path

    def restarted_pid(self, marks, running_main_programs, old_pids):
        """The pid of the main program the updater started, given the marks
        once it has made its own, the query of the running main programs'
        pids, and the pids that ran before: here its mark says it."""
        return int(marks[-1]["pid"])


class WineSystem(LinuxSystem):
    """The Windows build under Wine, in the session's environment; the
    stand-in's releases are two builds that name their version in their
    marks. A Wine process is known on Linux by its Linux pid, which is not
    the pid in its mark: processes are found by their program's name."""

    processes = WineProcesses()

    def why_not(self):
        if not wine_session_ready():
            return "no Wine session (run it under tests/wine/session)"
        return None

    def env(self, folder):
        # The session's own: its prefix, display, code page and Recycle Bin.
        return dict(os.environ)

    def driver(self, log):
        return WineDriver(self.args.wine, self.args.window_driver, log)

    def command(self, program):
        # Named in Windows' terms, as the updater names it when it starts it.
        return [self.args.wine, windows_path(program)]

    def tool_path(self, path):
        return windows_path(path)

    def new_main_program(self):
        with open(self.args.new_stub, "rb") as f:
            return f.read()

    def disk_name(self, name):
        """Wine turns the listed GBK name into its characters and gives Linux
        their UTF-8."""
        return name.encode("utf-8")

    def names_file(self, mark_exe, path):
        return mark_exe.lower() == windows_path(path).lower()

    def restarted_pid(self, marks, running_main_programs, old_pids):
        return wait_for("the restarted main program's process",
                        lambda: [pid for pid in running_main_programs() if pid not in old_pids],
                        10)[0]


SYSTEMS = {"linux": LinuxSystem, "wine": WineSystem}


class LinuxDemoSystem(LinuxSystem):
    """The Linux build as the demo runs it: the updater built in build-demo/
    and the demo's own stand-in main program (demo/Tolvier.cpp, which logs
    each of its starts and ends to tolvier.log) in build-demo-programs/; the
    window on $DISPLAY for a person to click through, or, when `headless` or
    when there is no display to open, under an Xvfb of the run's own, driven
    by selfdrive.

    Each method that takes `run` takes the demo's run (updatetool.demo.Demo):
    its folders, its steps and builds."""

    preset = "demo"
    tree = "build-demo"
    # How update-release runs here, and the system the release is made for.
    release_tool = ["build-demo/update-release"]
    release_system = "linux"
    # Seconds within which the started stand-in says that it runs.
    main_program_appears = 10

    def __init__(self, headless):
        super().__init__(args=None)
        self.headless = headless
        self.xvfb = None

    def why_not(self):
        return None  # without a display the demo brings its own Xvfb

    def build_programs(self, run, port, base_url):
        """Builds the updater for `base_url` and the stand-in's two
        releases; returns the paths of the updater, the old and the new
        stand-in. Raises CalledProcessError when a build fails."""
        if run.signed:
            run.step(f"Making a signing key with update-release keygen ({self.tree}/)")
            run.configure(self.preset, port, "cmake-tool.log")
            run.build_targets(self.tree, ["update_release_exe"])
            run.make_key()
        run.step(f"Building the {'signing ' if run.signed else ''}updater for {base_url}"
                 f" ({self.tree}/)")
        run.configure(self.preset, port, "cmake-updater.log")
        run.build_targets(self.tree, ["update_exe"])

        run.step(f"Building the stand-in main program Tolvier.exe {OLD_VERSION} and {NEW_VERSION}"
                 " (build-demo-programs/)")
        run.build(["cmake", "-S", "demo", "-B", "build-demo-programs", "-G", "Ninja",
                   f"-DDEMO_OLD_VERSION={OLD_VERSION}", f"-DDEMO_NEW_VERSION={NEW_VERSION}"],
                  "cmake-programs.log")
        run.build_targets("build-demo-programs")
        return (f"{self.tree}/update.exe",
                f"build-demo-programs/tolvier-{OLD_VERSION}/Tolvier.exe",
                f"build-demo-programs/tolvier-{NEW_VERSION}/Tolvier.exe")

    def open_display(self, run):
        """Chooses the display: $DISPLAY, or an Xvfb of this run's own.
        False when Xvfb would not start."""
        os.environ["GDK_GL"] = "disable"
        display = os.environ.get("DISPLAY", "")
        if not self.headless and display and not display_opens():
            print(f"DISPLAY={display} cannot be opened; running under Xvfb instead")
            self.headless = True
        if not display:
            self.headless = True
        if not self.headless:
            return True
        run.step("Starting Xvfb (no display to show the window on)")
        self.xvfb, display = start_xvfb(run.work)
        if display is None:
            print(f"FAILED: Xvfb did not start; see {run.work}/xvfb.log")
            return False
        os.environ["DISPLAY"] = display
        # Tolvier.exe has no use for the accessibility bus; the updater gets a
        # private one of its own.
        os.environ["NO_AT_BRIDGE"] = "1"
        print(f"Xvfb runs on {display} (pid {self.xvfb.pid})")
        return True

    def finish(self):
        """Ends what this system started for the run."""
        if self.xvfb:
            end_process(self.xvfb.pid)

    def screenshot(self, path):
        """Saves the whole screen to the PNG file `path`; returns whether
        that worked."""
        return gtk_screenshot(path)

    @staticmethod
    def main_program_log(program):
        return os.path.join(program, "tolvier.log")

    def start_main_program(self, program):
        """Starts the stand-in in the program folder `program`; returns its
        process."""
        return self.start(os.path.join(program, MAIN_PROGRAM), program, None)

    def main_program_started(self, program, version, process=None):
        """Whether the stand-in `version` of the program folder `program` has
        said that it runs (as `process`, when given)."""
        started = rf"^Tolvier {re.escape(version)} started"
        if process:
            started += rf".*pid {process.pid}$"
        return bool(re.search(started, read_text(self.main_program_log(program)), re.M))

    def run_updater(self, run):
        """Runs the program folder's updater to its end; returns its exit
        status as told."""
        updater = os.path.join(run.program, "update.exe")
        output = os.path.join(run.work, "updater.out")
        if not self.headless:
            return self.run_updater_for_a_person(run, updater, output)
        run.step(f"Starting the updater and driving its window (Xvfb {os.environ['DISPLAY']}:"
                 " xdotool presses Enter, the texts are read through the accessibility bus,"
                 " import keeps screenshots)")
        sys.stdout.flush()
        # A private session bus carries the accessibility bus that the boxes are read through.
        errors = os.path.join(run.work, "drive.err")
        with open(errors, "wb") as err:
            driver = subprocess.Popen(
                ["dbus-run-session", "--", sys.executable, "-m", "updatetool.selfdrive",
                 "--updater", updater, "--shots", run.shots, "--output", output],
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

    def run_updater_for_a_person(self, run, updater, output):
        """run_updater() on a display someone looks at: the person clicks,
        the run waits for the updater's end (30 minutes at most)."""
        run.step(f"Starting the updater {updater}")
        with open(output, "wb") as out:
            process = subprocess.Popen([updater], cwd=run.work, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=out)
        # Ended from outside or interrupted, the run still ends the updater.
        try:
            print(f"update.exe runs (pid {process.pid})")
            print()
            print('In the window "Quenlark 升级程序 V1.0", press "检查更新", then OK in each message')
            print(f"box. The updater stops Tolvier.exe {OLD_VERSION}, installs {NEW_VERSION},"
                  " starts it and quits.")
            print("(This script waits for the updater to end, 30 minutes at most.)")
            sys.stdout.flush()
            try:
                return process.wait(timeout=1800)
            except subprocess.TimeoutExpired:
                print("The updater still runs after 30 minutes; ending it.")
                return "(ended by the demo)"
        finally:
            if process.poll() is None:
                end_process(process.pid)

    def where_update_folder_went(self):
        return f"(to the trash of this run: {os.environ['XDG_DATA_HOME']}/Trash)"

    def tell_main_programs(self, program, old_pid, new_main_program):
        """Tells which stand-ins of the program folder `program` run, the old
        one being `old_pid` and `new_main_program` the new build; returns
        the pid the updater started the new version as (None when it did
        not) and the pid that runs the new version now (None when none)."""
        print("tolvier.log (each start and end of Tolvier.exe in the program folder):")
        lines = read_text(self.main_program_log(program)).splitlines()
        for line in lines:
            print("  | " + line)
        with open(new_main_program, "rb") as f:
            new_build = f.read()
        running_new = None
        running = self.processes.of(os.path.join(program, MAIN_PROGRAM))
        for pid in running:
            starts = [line for line in lines if line.endswith(f" pid {pid}") and " started" in line]
            found = re.match(r"Tolvier (\S*) started", starts[-1]) if starts else None
            version = found.group(1) if found else None
            same = (f", its file is the {NEW_VERSION} build"
                    if self.processes.runs_file(pid, new_build) else "")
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
        return started_new, running_new


class WineDemoSystem(WineSystem):
    """A Windows build as the demo runs it, under Wine inside a Wine session
    (its prefix, code page 936, Xvfb and virtual desktop): configured by
    `preset` into `tree`, run by the Wine loader `wine`; always driven by
    itself, through WindowDriver.exe, with screenshots of the session's
    desktop. The stand-in main program is the tests' Windows one, built as
    both releases; each start leaves a line in started.mark in the program
    folder with its version, Windows process id and file. Methods as
    LinuxDemoSystem's."""

    release_system = "windows"
    main_program_appears = 30
    headless = True

    def __init__(self, preset, tree, wine):
        super().__init__(SimpleNamespace(
            wine=wine, window_driver=f"{tree}/tests/WindowDriver.exe",
            stub=f"{tree}/tests/programs/Tolvier.exe",
            new_stub=f"{tree}/tests/programs-2.0/Tolvier.exe"))
        self.preset = preset
        self.tree = tree
        self.release_tool = [wine, f"{tree}/update-release.exe"]

    def build_programs(self, run, port, base_url):
        run.step(f"Building the Windows updater for {base_url}, the stand-in main program"
                 f" Tolvier.exe {OLD_VERSION} and {NEW_VERSION} and the window driver"
                 f" ({self.tree}/, mingw-w64)")
        if run.signed:
            run.configure(self.preset, port, "cmake-tool.log")
            run.build_targets(self.tree, ["update_release_exe"], "build-tool.log")
            run.make_key()
        run.configure(self.preset, port, "cmake-updater.log")
        run.build_targets(self.tree, ["update_exe", "TolvierStub", "TolvierStubNew",
                                      "WindowDriver"], "build.log")
        return f"{self.tree}/update.exe", self.args.stub, self.args.new_stub

    def open_display(self, run):
        print(f"\nWine session: display {os.environ.get('DISPLAY')}, prefix"
              f" {os.environ.get('WINEPREFIX')}, locale {os.environ.get('LC_ALL')}")
        return True

    def finish(self):
        pass  # the session ends its own display

    def screenshot(self, path):
        return wine_screenshot(path)

    def start_main_program(self, program):
        env = dict(os.environ, TOLVIER_STUB_SECONDS="600")
        env.pop("TOLVIER_STUB_MARK", None)
        return self.start(os.path.join(program, MAIN_PROGRAM), program, env)

    def main_program_started(self, program, version, process=None):
        # The mark names the Windows pid, which is not the process's: the
        # version tells the start.
        return any(mark.get("version") == version for mark in read_marks(program))

    def run_updater(self, run):
        run.step("Starting the updater under Wine and driving its window (WindowDriver.exe reads"
                 " the window and its boxes and presses them; import keeps screenshots)")
        with open(os.path.join(run.work, "driver.log"), "wb") as log:
            driver = self.driver(log)
            try:
                return drive(driver, os.path.join(run.program, "update.exe"), run.shots,
                             os.path.join(run.work, "updater.out"))
            finally:
                driver.end()

    def where_update_folder_went(self):
        return "(removed by the updater through Wine's shell)"

    def tell_main_programs(self, program, old_pid, new_main_program):
        """As LinuxDemoSystem's; a new version that has ended since is named
        by the Windows pid of its mark."""
        print("started.mark (each start of Tolvier.exe in the program folder):")
        marks = read_marks(program)
        for mark in marks:
            print(f"  | Tolvier {mark.get('version')} started, Windows pid {mark.get('pid')},"
                  f" {mark.get('exe')}")
        running = self.processes.of(os.path.join(program, MAIN_PROGRAM))
        others = [pid for pid in running if pid != old_pid]
        for pid in running:
            which = OLD_VERSION if pid == old_pid else "started by the updater"
            print(f"  Linux pid {pid} runs the program folder's Tolvier.exe ({which})")
        if not running:
            print("  no Tolvier.exe runs from the program folder")
        new = [mark for mark in marks if mark.get("version") == NEW_VERSION]
        if new and not others:
            print(f"  (Tolvier.exe {NEW_VERSION} was started and has ended since)")
            # Its Windows pid tells it from the old one all the same.
            return f"Windows pid {new[-1].get('pid')}", None
        running_new = others[0] if new else None
        return running_new, running_new


# The demo's system options (none: the Linux build, for a person when there
# is a display), each making its system for one run.
DEMO_SYSTEMS = {
    None: lambda: LinuxDemoSystem(headless=False),
    "--headless": lambda: LinuxDemoSystem(headless=True),
    "--windows": lambda: WineDemoSystem("demo-windows", "build-demo-windows", WINE64),
    "--windows-x86": lambda: WineDemoSystem("demo-windows-x86", "build-demo-windows-x86", "wine"),
}
