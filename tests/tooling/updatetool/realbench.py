"""The benchmarks of the program a user runs: the real updater's window (the
GTK build under an Xvfb, or the Windows build under Wine) started in a program
folder of its own, its button pressed and its boxes answered from outside as
a person would, against nginx on loopback, alternating with curl making the
same requests and cp (+ sync) making the same copies.

What one run of ours measures, every moment taken from outside:

- the download phase: from the key press on the check button to the box
  "发现新版本，开始更新", plus from the key press that dismisses that box to
  the box "下载所需的更新文件成功，…" (the time the first box waited for its
  reader is left out);
- the copies: from the first change in the program folder after the
  announcement box is dismissed (inotify; the installation's stop of the main
  program and its pause of 1000 ms come before it) to the box
  "软件更新成功，程序将重新启动";
- the peak memory: the process's VmHWM (/proc/PID/status) while the last box
  waits, which covers the whole run up to it;
- the longest unserviced gap (GTK only): the window pinged every 5 ms from
  the click to the announcement box, the longest delay of an answer.

Under Wine this module is also run on its own inside the Wine session
(`python3 -m updatetool.realbench ...`, see main) and prints its rows.
"""

import argparse
import filecmp
import os
import shutil
from statistics import median
import subprocess
import sys
import tempfile
import time

from .folderwatch import FirstChange
from .processes import end_process
from .profile import manifest, version_file
from .texts import BOX_CAPTION, CAPTION, DOWNLOAD_DONE, NEW_VERSION_FOUND, UPDATE_SUCCEEDED
from .systems import NEW_VERSION, OLD_VERSION
from .waiting import Failure, check
from .wine_driver import WINE64

# Seconds within which a box follows what led to it, a large download
# included.
BOX_TIMEOUT = 300
PING_INTERVAL = 0.005
MIB = 1 << 20


def row(name, ours, peer, ratio, note):
    """One row of the table, as the benchmark programs print them."""
    return f"row\t{name}\t{ours}\t{peer}\t{ratio:.2f}\t{note}\n"


def publish(release, names):
    """Makes the server's update.ini offer the new version with `names`."""
    with open(os.path.join(release, "update.ini"), "w", encoding="utf-8", newline="") as f:
        f.write(manifest(NEW_VERSION, names))


def peak_mib(pid):
    """VmHWM of process `pid` in MiB: its peak resident memory since its
    exec; None when it cannot be read."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def cpu_seconds(pid):
    """The processor time (user and system) that process `pid` has used so
    far, in seconds; None when it cannot be read."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            # The fields after the command's name, which may hold spaces.
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def empty_trash(data_home):
    """Removes what the updater's removals of its update folder put into the
    trash below `data_home` (XDG_DATA_HOME): it would fill the disk."""
    shutil.rmtree(os.path.join(data_home, "Trash"), ignore_errors=True)


def same_files(first, second, names):
    """Whether folder `second` holds the files `names` of folder `first`
    byte for byte; False when one is missing."""
    try:
        return all(filecmp.cmp(os.path.join(first, name), os.path.join(second, name),
                               shallow=False) for name in names)
    except FileNotFoundError:
        return False


class GtkWindow:
    """The GTK build under an X display watched by an XWatch."""

    def __init__(self, watch, updater, environment):
        self.watch = watch
        self.updater = updater
        self.environment = environment
        self.process = None
        self.main = None
        self.box_id = None

    def start(self, folder):
        started = time.monotonic()
        self.process = subprocess.Popen([os.path.join(folder, os.path.basename(self.updater))],
                                        cwd=folder, env=self.environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.main = self.watch.wait_map(CAPTION, started, 30)[1]

    def click(self):
        return self.watch.press_return(self.main)

    def box(self, expected, after):
        # The boxes come in a fixed order; what they said is checked by what
        # the run left behind.
        del expected
        when, self.box_id = self.watch.wait_map(BOX_CAPTION, after, BOX_TIMEOUT)
        return when

    def press_box(self):
        return self.watch.press_return(self.box_id)

    def start_pings(self):
        self.watch.start_pings(self.main, PING_INTERVAL)

    def stop_pings(self):
        return self.watch.stop_pings()

    def peak_mib(self):
        return peak_mib(self.process.pid)

    def cpu_seconds(self):
        return cpu_seconds(self.process.pid)

    def wait_exit(self, timeout):
        self.process.wait(timeout=timeout)

    def end(self):
        if self.process and self.process.poll() is None:
            end_process(self.process.pid)


class WineWindow:
    """The Windows build under Wine, through wine_driver's WindowDriver.exe,
    told to poll every 10 ms."""

    def __init__(self, wine, window_driver, updater, environment=None):
        self.wine = wine
        self.window_driver = window_driver
        self.updater = updater
        self.environment = environment
        self.driver = None
        self.program_file = None

    def start(self, folder):
        from .wine_driver import WineDriver
        self.driver = WineDriver(self.wine, self.window_driver)
        self.program_file = os.path.join(folder, os.path.basename(self.updater))
        self.driver.start(self.program_file, folder, env=self.environment)
        self.driver.wait_main_window()
        self.driver.tool.run("pace 10")

    def click(self):
        started = time.monotonic()
        self.driver.tool.run("click")
        return started

    def box(self, expected, after):
        # The driver's own wait decides; this one only bounds it.
        facts = self.driver.tool.facts(f"box {BOX_TIMEOUT * 1000}", BOX_TIMEOUT + 30)
        when = time.monotonic()
        check(when > after, "a box shown before what leads to it")
        check(facts.get("box-text") == expected,
              f'the box says "{facts.get("box-text")}", expected "{expected}"')
        return when

    def press_box(self):
        started = time.monotonic()
        self.driver.tool.run("press")
        return started

    start_pings = stop_pings = cpu_seconds = None

    def peak_mib(self):
        # The process that runs the program is Wine's, found by the program's
        # name, not the one the wine command started.
        from .wine_driver import wine_processes_of
        peaks = [peak_mib(pid) for pid in wine_processes_of(self.program_file)]
        peaks = [peak for peak in peaks if peak is not None]
        return max(peaks) if peaks else None

    def wait_exit(self, timeout):
        self.driver.wait_exit(timeout)

    def end(self):
        if self.driver:
            self.driver.end()


class Bench:
    """Runs ours and the peers over one release folder served at
    `base_url`, in folders below `work`; `data_home` is the XDG_DATA_HOME of
    the updater's environment (its trash)."""

    def __init__(self, window, updater, release, base_url, work, data_home):
        self.window = window
        self.updater = updater
        self.release = release
        self.base_url = base_url
        self.program = os.path.join(work, "program")
        self.curl_folder = os.path.join(work, "curl")
        self.cp_folder = os.path.join(work, "cp")
        self.data_home = data_home

    # --- ours ---

    def lay_out(self):
        """A new program folder holding the updater; each run of ours()
        puts it on the old version first (reset)."""
        shutil.rmtree(self.program, ignore_errors=True)
        os.makedirs(self.program)
        shutil.copy(self.updater, self.program)

    def reset(self, names, current=()):
        """Back to the old version, already holding the files that the
        installation replaces, each an older version of the release's (one
        byte shorter: a signing updater leaves a file that already holds the
        release's bytes in place, and tells an older one by its size), but
        for those in `current`, which hold the release's; nothing
        downloaded, nothing to write back."""
        with open(os.path.join(self.program, "version.ini"), "w", encoding="utf-8",
                  newline="") as f:
            f.write(version_file(OLD_VERSION))
        shutil.rmtree(os.path.join(self.program, "update"), ignore_errors=True)
        for name in names:
            source, target = os.path.join(self.release, name), os.path.join(self.program, name)
            size = os.path.getsize(source)
            if not os.path.exists(target) or os.path.getsize(target) < size:
                shutil.copyfile(source, target)
            if name not in current:
                os.truncate(target, max(0, size - 1))
        empty_trash(self.data_home)
        subprocess.run(["sync"], check=True)

    def ours(self, names, full=True, pings=False, cpu=False, current=(), fresh=True,
             may_fail=False):
        """One run of the real program: a dict of its figures (seconds, MiB);
        with `cpu`, its processor time up to the announcement as well.
        `current`: files whose installed version is already the release's (a
        signing updater leaves them in place and downloads only the others).
        Without `fresh` the run starts where the one before left the folders.
        With `may_fail`, a run whose second box is not the announcement (the
        update folder does not hold the files) ends there, its figures
        saying "downloaded": False."""
        if fresh:
            self.reset(names, current)
        fetched = [name for name in names if name not in current]
        window = self.window
        figures = {}
        window.start(self.program)
        try:
            clicked = window.click()
            if pings:
                window.start_pings()
            asked = window.box(NEW_VERSION_FOUND, clicked)
            went_on = window.press_box()
            announced = window.box(DOWNLOAD_DONE, went_on)
            figures["download"] = (asked - clicked) + (announced - went_on)
            if pings:
                answers, figures["ping pause"] = window.stop_pings()
                figures["gap"] = max(answered - sent for sent, answered in answers
                                     if clicked <= sent < announced)
            if cpu and window.cpu_seconds:
                figures["cpu"] = window.cpu_seconds()
            figures["download peak"] = window.peak_mib()
            figures["downloaded"] = same_files(self.release, os.path.join(self.program, "update"),
                                               fetched)
            if may_fail and not figures["downloaded"]:
                return figures
            check(figures["downloaded"], "the update folder does not hold the release")
            if not full:
                return figures
            # The peers' copies start with nothing to write back: so do ours.
            subprocess.run(["sync"], check=True)
            with FirstChange(self.program) as change:
                dismissed = window.press_box()
                succeeded = window.box(UPDATE_SUCCEEDED, dismissed)
            check(change.first is not None and change.first > dismissed,
                  "the installation changed nothing in the program folder")
            figures["copies"] = succeeded - change.first
            figures["peak"] = window.peak_mib()
            window.press_box()
            window.wait_exit(60)
            check(same_files(self.release, self.program, names),
                  "the program folder does not hold the release")
            with open(os.path.join(self.program, "version.ini"), encoding="utf-8") as f:
                check(NEW_VERSION in f.read(), "version.ini does not record the new version")
            return figures
        finally:
            window.end()

    # --- the peers ---

    def curl(self, names):
        """curl making the same requests in the same order, writing the same
        files: its whole process, in seconds."""
        shutil.rmtree(self.curl_folder, ignore_errors=True)
        os.makedirs(self.curl_folder)
        subprocess.run(["sync"], check=True)
        command = ["curl"]

        def transfer(name, head, output):
            if len(command) > 1:
                command.append("--next")
            command.extend(["-s", "-S", "-f", "--noproxy", "*"] + (["-I"] if head else []))
            command.extend(["-o", output, self.base_url + name])

        transfer("update.ini", False, os.path.join(self.curl_folder, "update.ini"))
        for name in names:
            transfer(name, True, os.devnull)
            transfer(name, False, os.path.join(self.curl_folder, name))
        started = time.monotonic()
        subprocess.run(command, check=True)
        return time.monotonic() - started

    def cp(self, names):
        """(cp, cp + sync) of the same files into a folder that already holds
        them, in seconds."""
        os.makedirs(self.cp_folder, exist_ok=True)
        sources = [os.path.join(self.release, name) for name in names]
        targets = [os.path.join(self.cp_folder, name) for name in names]
        for source, target in zip(sources, targets):
            if not os.path.exists(target):
                shutil.copyfile(source, target)
        subprocess.run(["sync"], check=True)
        started = time.monotonic()
        subprocess.run(["cp"] + sources + [self.cp_folder + "/"], check=True)
        copied = time.monotonic()
        subprocess.run(["sync"] + targets, check=True)
        return copied - started, time.monotonic() - started

    def clean(self):
        for folder in (self.program, self.curl_folder, self.cp_folder):
            shutil.rmtree(folder, ignore_errors=True)
        empty_trash(self.data_home)


def alternate(runs, ours, peer):
    """`runs` pairs of ours and the peer, each going first in every other
    pair; the lists of their results."""
    our_results, peer_results = [], []
    for number in range(runs):
        if number % 2 == 0:
            our_results.append(ours())
            peer_results.append(peer())
        else:
            peer_results.append(peer())
            our_results.append(ours())
    return our_results, peer_results


def ms(seconds):
    return f"{seconds * 1000:.0f} ms"


def mib(value):
    return f"{value:.1f} MiB"


def spread(ours, peers):
    """The lowest and highest ratio of ours to the peer within a pair, as
    text: how far the machine's noise moved the figure."""
    ratios = [our / peer for our, peer in zip(ours, peers)]
    return f"{min(ratios):.2f} to {max(ratios):.2f}"


def release_rows(bench, names, label, runs, system):
    """Download, memory and copies of a full run against curl and cp (+
    sync), `runs` alternated pairs after one warm-up; the rows' text."""
    bench.lay_out()
    publish(bench.release, names)
    bench.ours(names)
    bench.curl(names)
    bench.cp(names)

    def peers():
        return bench.curl(names), bench.cp(names)

    ours, theirs = alternate(runs, lambda: bench.ours(names), peers)
    downloads = [f["download"] for f in ours]
    curls = [t[0] for t in theirs]
    copy_times = [f["copies"] for f in ours]
    cp_syncs = [t[1][1] for t in theirs]
    download, curl = median(downloads), median(curls)
    copies, cp_sync = median(copy_times), median(cp_syncs)
    cp = median([t[1][0] for t in theirs])
    largest = max(os.path.getsize(os.path.join(bench.release, n)) for n in names) / MIB
    note = f"median of {runs}"
    text = row(f"download phase, {system}, {label}, vs curl", ms(download), ms(curl),
               download / curl, f"{note}; pairs {spread(downloads, curls)};"
               " click to the announcement, less the first box")
    peaks = [f["peak"] for f in ours if f.get("peak") is not None]
    if peaks:
        peak = median(peaks)
        text += row(f"peak memory, {system}, {label}, vs largest file", mib(peak),
                    mib(largest), peak / largest,
                    f"{note}; VmHWM at the last box; goal 40 MiB;"
                    f" download phase alone {median([f['download peak'] for f in ours]):.1f} MiB")
    text += row(f"copies, {system}, {label}, vs cp + sync", ms(copies), ms(cp_sync),
                copies / cp_sync, f"{note}; pairs {spread(copy_times, cp_syncs)};"
                " first change to the success box;"
                f" cp alone {ms(cp)} ({copies / cp:.2f})")
    return text


def signed_row(signing, plain, names, label, runs, signed_manifest, plain_manifest, system):
    """The download phase of the signing updater (`signing`, a Bench) over
    the release published with `signed_manifest` against the plain updater
    (`plain`) over the same files published with `plain_manifest` (bytes),
    `runs` alternated pairs after one warm-up of each; the row's text."""
    manifest_file = os.path.join(signing.release, "update.ini")

    def download(bench, text):
        with open(manifest_file, "wb") as f:
            f.write(text)
        return bench.ours(names, full=False, cpu=True)

    for bench in (signing, plain):
        bench.lay_out()
    download(signing, signed_manifest)
    download(plain, plain_manifest)
    signed, unsigned = alternate(runs, lambda: download(signing, signed_manifest),
                                 lambda: download(plain, plain_manifest))
    for bench in (signing, plain):
        shutil.rmtree(bench.program, ignore_errors=True)
    signed_time = median([f["download"] for f in signed])
    unsigned_time = median([f["download"] for f in unsigned])
    note = (f"{system}; median of {runs}; pairs"
            f" {spread([f['download'] for f in signed], [f['download'] for f in unsigned])};"
            " click to the announcement, less the first box")
    # The processor time moves far less than the wall time on a loaded
    # machine: the note gives it beside, where the window can tell it.
    if all(f.get("cpu") is not None for f in signed + unsigned):
        signed_cpu = median([f["cpu"] for f in signed])
        unsigned_cpu = median([f["cpu"] for f in unsigned])
        note += (f"; processor time to the announcement {ms(signed_cpu)} against"
                 f" {ms(unsigned_cpu)} ({signed_cpu / unsigned_cpu:.2f})")
    # The GTK window's row keeps the shorter name; the goal is its own.
    if system == "Wine":
        name = f"download phase, Wine, signed vs unsigned, {label}"
    else:
        name = f"download phase, signed vs unsigned release, {label}"
        note += "; goal 1.10"
    return row(name, ms(signed_time), ms(unsigned_time), signed_time / unsigned_time, note)


def flat_memory_row(bench, names, label, runs, system):
    """The peak memory of the download phase alone (the run ended at the
    announcement box) against the size of the largest file, and its time
    against curl's; the row's text."""
    bench.lay_out()
    publish(bench.release, names)
    ours, theirs = alternate(runs, lambda: bench.ours(names, full=False),
                             lambda: bench.curl(names))
    shutil.rmtree(bench.program, ignore_errors=True)
    largest = max(os.path.getsize(os.path.join(bench.release, n)) for n in names) / MIB
    peak = median([f["download peak"] for f in ours])
    download = median([f["download"] for f in ours])
    curl = median(theirs)
    return row(f"peak memory, {system}, {label}, vs the file", mib(peak), mib(largest),
               peak / largest, f"median of {runs}; VmHWM at the announcement; goal 40 MiB;"
               f" download {ms(download)} against curl's {ms(curl)} ({download / curl:.2f})")


def gap_row(bench, releases, runs, system, download_medians):
    """The longest unserviced gap while data flows, worst of `runs` runs of
    each release (name list, label), against the goal of 50 ms; the note
    gives each release's worst and the download phase with the pings
    against the same without (`download_medians`: label to seconds)."""
    worst, parts = 0.0, []
    for names, label in releases:
        bench.lay_out()
        publish(bench.release, names)
        results = [bench.ours(names, full=False, pings=True) for _ in range(runs)]
        gap = max(f["gap"] for f in results)
        worst = max(worst, gap)
        pause = max(f["ping pause"] for f in results)
        part = f"{label} {ms(gap)} (pings at most {ms(pause)} apart)"
        if label in download_medians:
            with_pings = median([f["download"] for f in results])
            part += f", download {ms(with_pings)} pinged, {ms(download_medians[label])} not"
        parts.append(part)
    shutil.rmtree(bench.program, ignore_errors=True)
    return row(f"anti-freeze, {system}: longest unserviced gap, vs 50 ms", ms(worst), "50 ms",
               worst / 0.050, f"worst of {runs}, pinged every 5 ms: " + ", ".join(parts))


def main():
    """The Wine rows, run inside a Wine session (tests/wine/session): the
    rows on standard output, progress on standard error."""
    parser = argparse.ArgumentParser(description=main.__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--window-driver", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--releases", required=True, help="label=name,name;label=name")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--signed-updater",
                        help="instead: this signing updater against --updater (signed rows)")
    parser.add_argument("--manifests", help="with --signed-updater: the folder of N.plain.ini"
                        " and N.signed.ini, N the release's place in --releases from 0")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="update-bench-wine.", dir=os.environ.get("TMPDIR", "/tmp"))
    data_home = os.environ.get("XDG_DATA_HOME", os.path.join(work, "data"))
    window = WineWindow(WINE64, args.window_driver, args.updater)
    bench = Bench(window, args.updater, args.release, args.base_url, work, data_home)
    signing = None
    if args.signed_updater:
        signing = Bench(WineWindow(WINE64, args.window_driver, args.signed_updater),
                        args.signed_updater, args.release, args.base_url,
                        os.path.join(work, "signed"), data_home)
    try:
        for number, release in enumerate(args.releases.split(";")):
            label, names = release.split("=", 1)
            print(f"== Wine: {label}", file=sys.stderr, flush=True)
            if signing:
                manifests = []
                for kind in ("signed", "plain"):
                    with open(os.path.join(args.manifests, f"{number}.{kind}.ini"), "rb") as f:
                        manifests.append(f.read())
                sys.stdout.write(signed_row(signing, bench, names.split(","), label, args.runs,
                                            *manifests, "Wine"))
            else:
                sys.stdout.write(release_rows(bench, names.split(","), label, args.runs, "Wine"))
            sys.stdout.flush()
    except Failure as failure:
        print(f"the Wine rows failed: {failure}", file=sys.stderr)
        return 1
    finally:
        bench.clean()
        if signing:
            signing.clean()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
