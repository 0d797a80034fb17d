"""The demo's run, after scripts/demo has installed what is missing: the
update server, the builds, the program folder, the updater (a person clicks,
or `selfdrive` drives it under Xvfb), what changed, and the verdict, which is
the end-to-end tests' check of a finished update.

    python3 -m updatetool.demo [--headless | --windows | --windows-x86] [--signed] [--self]

With --signed, the demo makes a signing key (update-release keygen), builds
a signing updater with its public key, signs the release (make --sign) and
checks it as a signing updater would (check --public-key) before the run.

With --self, the release lists update.exe as well: a new updater (the
updater just built, with bytes of its own at the end, so that it differs)
replaces the running one, which the system lets be renamed but, on Windows,
not overwritten.

With --windows, the 64-bit Windows build runs under Wine instead, inside a
Wine session (tests/wine/session gives its prefix, code page 936, Xvfb and
virtual desktop; scripts/demo --windows starts it) and drives itself through
WindowDriver.exe, the Win32 window driver of the tests; --windows-x86 does
the same with the 32-bit build, in a 32-bit Wine session. What a system
does its own way (builds, display, stand-in, drive) is its demo system's, in
updatetool.systems.

Run from the project's root folder (scripts/demo does). Exits 0 only when
the program folder ended on the new version.
"""

import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from .nginx import start_on_free_port
from .processes import end_process
from .programfolder import ProgramFolder, finished_update_problems
from .systems import DEMO_SYSTEMS, NEW_VERSION, OLD_VERSION, make_signing_key
from .texts import BASE_PATH
from .waiting import wait_until

RELEASE_FILES = ["Tolvier.exe", "readme.txt", "skin/theme.dat"]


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


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Demo:
    """One run on `system`, a demo system of updatetool.systems, which makes
    the builds, opens the display, starts and tells about the stand-in main
    program and drives the updater as its system does; every process the run
    starts is ended by finish()."""

    def __init__(self, system, signed=False, replace_updater=False):
        self.system = system
        self.signed = signed
        self.replace_updater = replace_updater
        self.release_files = RELEASE_FILES + (["update.exe"] if replace_updater else [])
        self.public_key = None
        self.jobs = str(os.cpu_count() or 1)
        self.work = tempfile.mkdtemp(prefix="update-demo.", dir=os.environ.get("TMPDIR", "/tmp"))
        self.program = os.path.join(self.work, "program")  # the demo program folder
        self.server = os.path.join(self.work, "server")  # nginx: configuration, pid, logs, temp
        self.www = os.path.join(self.work, "www")  # nginx's document root
        self.release = os.path.join(self.www, *BASE_PATH.split("/"))
        self.shots = os.path.join(self.work, "screenshots")
        for folder in (self.program, os.path.join(self.server, "temp"), self.release, self.shots):
            os.makedirs(folder, exist_ok=True)
        self.nginx = None
        self.tolvier = None
        self.running_new = None

    @staticmethod
    def step(text):
        print(f"\n== {text}")

    def processes_of(self, name):
        """The processes of the program folder's `name`: for Tolvier.exe the
        old one started here and the new one the updater started (no child
        of this one, and it outlives the updater)."""
        return self.system.processes.of(os.path.join(self.program, name))

    def finish(self):
        pids = self.processes_of("update.exe") + self.processes_of("Tolvier.exe")
        for pid in pids + ([self.tolvier.pid] if self.tolvier else []):
            end_process(pid)
        if self.nginx:
            self.nginx.stop()
        self.system.finish()

    def shot(self, name):
        """The whole screen as it is now, numbered after the drive's."""
        number = len([f for f in os.listdir(self.shots) if f.endswith(".png")])
        path = os.path.join(self.shots, f"{number + 1:02d}-{name}.png")
        if self.system.screenshot(path):
            print(f"  screenshot: {os.path.basename(path)}")
        else:
            print("  (no screenshot: import failed)")

    def run(self):
        self.step("Starting the update server (nginx) on a free loopback port")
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

        updater, old_tolvier, new_tolvier = self.system.build_programs(self, port, base_url)
        self.lay_out(updater, old_tolvier, new_tolvier, base_url)
        before = snapshot(self.program)
        version_before = os.path.join(self.work, "version-before.ini")
        shutil.copy(os.path.join(self.program, "version.ini"), version_before)

        if not self.system.open_display(self):
            return 1
        # The updater removes its update folder to the trash: this run's own, not yours.
        os.environ["XDG_DATA_HOME"] = os.path.join(self.work, "data")

        self.step(f"Starting Tolvier.exe {OLD_VERSION} from the program folder")
        if not self.start_main_program():
            print(f"FAILED: Tolvier.exe {OLD_VERSION} did not start")
            return 1
        print(f"Tolvier.exe {OLD_VERSION} runs (pid {self.tolvier.pid})")

        requests_before = len(self.nginx.requests())
        updater_status = self.system.run_updater(self)
        print(f"update.exe ended, exit status {updater_status}")

        # Tolvier.exe as started by the updater: give it a moment to say so.
        wait_until(lambda: self.system.main_program_started(self.program, NEW_VERSION), 10)
        if self.system.headless:
            time.sleep(0.5)
            self.shot("after")

        self.tell_changes(before, version_before)
        self.step("Which Tolvier.exe runs now")
        started_new, self.running_new = self.system.tell_main_programs(
            self.program, self.tolvier.pid, new_tolvier)
        print()
        print("What the update server was asked (nginx access log):")
        for line in self.nginx.requests()[requests_before:]:
            print("  " + line)
        return self.verdict(started_new)

    def build(self, command, log=None):
        """Runs a build step; its output goes to `log` in the work folder, or
        to this one's. Raises CalledProcessError when it fails."""
        sys.stdout.flush()
        if log:
            with open(os.path.join(self.work, log), "wb") as out:
                subprocess.run(command, stdout=out, check=True)
        else:
            subprocess.run(command, check=True)

    def configure(self, preset, port, log):
        """Configures the tree of `preset` for the update server on `port`,
        with the signing key's public key once there is one; see build()."""
        command = ["cmake", "--preset", preset, f"-DUPDATE_SERVER_HOST=127.0.0.1:{port}"]
        if self.public_key:
            command.append(f"-DUPDATE_PUBLIC_KEYS={self.public_key}")
        self.build(command, log)

    def build_targets(self, tree, targets=(), log=None):
        """Builds `targets` (none: all) of the configured `tree`; see build()."""
        self.build(["cmake", "--build", tree, "-j", self.jobs]
                   + (["--target", *targets] if targets else []), log)

    def key_path(self):
        return self.system.tool_path(os.path.join(self.work, "vendor.key"))

    def make_key(self):
        """Makes the signing key in the work folder with the system's
        update-release; keeps its public key."""
        output, self.public_key = make_signing_key(self.system.release_tool, self.key_path())
        print("\n".join("  | " + line for line in output.splitlines()))

    def sign_release(self, base_url):
        """Signs the published release with the key, then checks it as the
        signing updater will."""
        self.step("Signing the release: update-release make --sign, then check --public-key")
        tool, system = self.system.release_tool, self.system.release_system
        subprocess.run(tool + ["make", self.system.tool_path(self.release), "--version",
                               NEW_VERSION, "--system", system, "--allow-subfolders",
                               "--sign", self.key_path(), "--expires-days", "30"],
                       check=True, stderr=subprocess.DEVNULL)
        check = subprocess.run(tool + ["check", base_url, "--installed", OLD_VERSION,
                                       "--system", system, "--allow-subfolders",
                                       "--public-key", self.public_key],
                               capture_output=True, text=True)
        for line in check.stdout.splitlines()[-8:]:
            print("  | " + line)

    def start_main_program(self):
        """Starts the old Tolvier.exe as self.tolvier; returns whether it
        said that it runs."""
        self.tolvier = self.system.start_main_program(self.program)
        return wait_until(lambda: self.system.main_program_started(
            self.program, OLD_VERSION, self.tolvier), self.system.main_program_appears)

    def lay_out(self, updater, old_tolvier, new_tolvier, base_url):
        self.step(f"Laying out the program folder on version {OLD_VERSION}"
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
        if self.replace_updater:
            self.publish_new_updater(updater)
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

    def publish_new_updater(self, updater):
        """Publishes update.exe, the updater with a line of its own at the
        end, and lists it last in the manifest (make --sign lists it itself)."""
        with open(os.path.join(self.release, "update.exe"), "wb") as published:
            published.write(read_bytes(updater) + b"\r\nthe updater of version 2.0\r\n")
        with open(os.path.join(self.release, "update.ini"), "ab") as manifest:
            manifest.write(f"up{len(RELEASE_FILES) + 1}=update.exe\r\n".encode())

    def tell_changes(self, before, version_before):
        self.step(f"What changed in the program folder {self.program}")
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
            print(f"  the update folder is gone {self.system.where_update_folder_went()}")
        print("version.ini before:")
        quoted_lines(version_before)
        print("version.ini after:")
        quoted_lines(os.path.join(self.program, "version.ini"))

    def verdict(self, started_new):
        # The person may have closed the new Tolvier.exe by then: started is enough.
        files = {name: read_bytes(os.path.join(self.release, name))
                 for name in self.release_files}
        folder = ProgramFolder(self.program, self.system.processes)
        problems = finished_update_problems(folder, NEW_VERSION, files, OLD_VERSION,
                                            self.tolvier.pid, started_new, new_must_run=False)
        print()
        if self.system.headless:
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


def main():
    arguments = sys.argv[1:]
    signed = "--signed" in arguments
    replace_updater = "--self" in arguments
    arguments = [argument for argument in arguments if argument not in ("--signed", "--self")]
    option = arguments[0] if arguments else None
    if len(arguments) > 1 or option not in DEMO_SYSTEMS:
        print("usage: scripts/demo [--headless | --windows | --windows-x86] [--signed] [--self]",
              file=sys.stderr)
        return 2
    sys.stdout.reconfigure(line_buffering=True)
    # Ended from outside, the run still ends what it started.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(130))
    system = DEMO_SYSTEMS[option]()
    if system.why_not():
        print(f"{option} runs inside a Wine session: scripts/demo {option} starts one",
              file=sys.stderr)
        return 2
    demo = Demo(system, signed, replace_updater)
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
