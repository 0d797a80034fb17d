"""Processes: running commands, finding a program folder's running programs
through /proc, ending processes."""

import os
import signal
import subprocess
import time


def run(*command):
    """Runs `command` and returns its standard output; raises
    subprocess.CalledProcessError on a non-zero status and
    subprocess.TimeoutExpired after 30 s."""
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          timeout=30).stdout


def process_exe(pid):
    """The executable of process `pid`, or None when it is gone, a zombie or
    not ours to look at."""
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def processes_of(executable):
    """Pids of the running processes whose executable is `executable` (also
    when the file was replaced after their start), in /proc's order. Zombies
    have no executable and are left out."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            exe = process_exe(int(entry))
            if exe in (executable, executable + " (deleted)"):
                pids.append(int(entry))
    return pids


def _exists_not_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def end_process(pid):
    """Asks process `pid` to end (SIGTERM), insists after 3 s (SIGKILL), and
    collects it when it is a child. Does nothing when it is gone already."""
    if not pid:
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        try:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return
        except ChildProcessError:
            if not _exists_not_zombie(pid):
                return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass
