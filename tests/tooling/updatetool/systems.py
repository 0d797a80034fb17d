"""The two systems a build of the updater runs on in the scenario tests: the
Linux build in the real window under $DISPLAY, and the Windows build under
Wine inside a Wine session. Each says whether it can run here, how its
programs are started and found, which driver reads its window, and how the
stand-in main program's releases and marks look on it. `SYSTEMS` maps the
scripts' --system word to its class; each takes the script's arguments (the
stand-in's builds, the Wine loader, WindowDriver.exe)."""

import os
import subprocess

from .programfolder import LinuxProcesses
from .waiting import wait_for
from .wine_driver import WineDriver, WineProcesses, windows_path, wine_session_ready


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
        if subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                          timeout=10).returncode != 0:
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

    def start(self, program, cwd, env):
        return subprocess.Popen([program], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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

    def restarted_pid(self, stage, old_pids):
        """The pid of the main program the updater started (its mark says)."""
        marks = stage.marks_after(len(old_pids) + 1)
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

    def start(self, program, cwd, env):
        # Named in Windows' terms, as the updater names it when it starts it.
        return subprocess.Popen([self.args.wine, windows_path(program)], cwd=cwd, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def new_main_program(self):
        with open(self.args.new_stub, "rb") as f:
            return f.read()

    def disk_name(self, name):
        """Wine turns the listed GBK name into its characters and gives Linux
        their UTF-8."""
        return name.encode("utf-8")

    def names_file(self, mark_exe, path):
        return mark_exe.lower() == windows_path(path).lower()

    def restarted_pid(self, stage, old_pids):
        stage.marks_after(len(old_pids) + 1)
        return wait_for("the restarted main program's process",
                        lambda: [pid for pid in stage.program.running_main_programs()
                                 if pid not in old_pids], 10)[0]


SYSTEMS = {"linux": LinuxSystem, "wine": WineSystem}
