"""A program folder of the updater (update.exe, the main program Tolvier.exe,
version.ini, the files of the release) and the one check of what a finished
update must have left in it."""

import os

from .processes import processes_of
from .profile import profile_value
from .texts import MAIN_PROGRAM


class LinuxProcesses:
    """The programs of a folder as Linux runs them: a program's processes
    are those whose executable is its file, and the file a process runs can
    be read back."""

    def of(self, executable):
        """Pids of the running processes of the program file `executable`."""
        return processes_of(executable)

    def runs_file(self, pid, data):
        """Whether process `pid` runs a file holding `data` (None: cannot
        be told)."""
        try:
            with open(f"/proc/{pid}/exe", "rb") as f:
                return f.read() == data
        except OSError:
            return False


class ProgramFolder:
    """The folder `root`; files are named as the manifest names them
    (backslashes) or with slashes, as text or, for names that are bytes on
    disk, as bytes. `processes` finds the folder's running programs (None:
    as Linux runs them; the Windows build under Wine has its own)."""

    def __init__(self, root, processes=None):
        self.root = root
        self.processes = processes or LinuxProcesses()

    def path(self, name):
        if isinstance(name, bytes):
            return os.path.join(os.fsencode(self.root), *name.replace(b"\\", b"/").split(b"/"))
        return os.path.join(self.root, *name.replace("\\", "/").split("/"))

    def read(self, name):
        """The bytes of file `name`; raises OSError when it cannot be read."""
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        """Writes `data` (bytes, or text as UTF-8) to file `name`, making its
        folders; returns its path."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)
        return path

    def version(self):
        """The version version.ini records, or None."""
        try:
            return profile_value(self.path("version.ini"), "update", "version")
        except OSError:
            return None

    @property
    def update_folder(self):
        return os.path.join(self.root, "update")

    def update_folder_exists(self):
        return os.path.exists(self.update_folder)

    @property
    def main_program(self):
        return self.path(MAIN_PROGRAM)

    def running_main_programs(self):
        """Pids of the running processes of this folder's main program."""
        return self.processes.of(self.main_program)


def finished_update_problems(folder, version, files, old_version, old_pid, new_pid,
                             new_must_run=True):
    """What is wrong with `folder` (a ProgramFolder) after an update to
    `version` that should have installed `files` (name -> bytes), stopped the
    main program `old_pid` of `old_version` and started a new one, `new_pid`
    (None when none was seen starting). Checked: every file byte for byte,
    version.ini, the update folder gone, the old main program ended, the new
    one started; with `new_must_run`, also that it is the only main program
    of the folder that runs and that it runs the installed file. An empty
    list when all holds."""
    problems = []
    recorded = folder.version()
    if recorded != version:
        problems.append(f'version.ini records version "{recorded or ""}", not {version}')
    for name, data in files.items():
        try:
            same = folder.read(name) == data
        except OSError:
            same = False
        if not same:
            shown = name.decode("utf-8", "backslashreplace") if isinstance(name, bytes) else name
            problems.append(f"{shown} in the program folder is not the file of version {version}")
    if folder.update_folder_exists():
        problems.append("the update folder was not removed")
    running = folder.running_main_programs()
    if old_pid in running:
        problems.append(f"{MAIN_PROGRAM} {old_version} (pid {old_pid}) still runs")
    if new_pid is None:
        problems.append(f"{MAIN_PROGRAM} {version} was not started")
    elif new_pid == old_pid:
        problems.append(f"{MAIN_PROGRAM} {version} was not started anew")
    elif new_must_run:
        if running != [new_pid]:
            problems.append(f"running {MAIN_PROGRAM} processes: {running}, expected [{new_pid}]")
        elif MAIN_PROGRAM in files:
            if folder.processes.runs_file(new_pid, files[MAIN_PROGRAM]) is False:
                problems.append(f"the running {MAIN_PROGRAM} (pid {new_pid}) is not the file"
                                f" of version {version}")
    return problems
