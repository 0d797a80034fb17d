"""The benchmarks' runner behind bench/run: builds what they need, writes
the releases, serves them with an nginx of its own on a free loopback port,
starts an Xvfb of its own for the window (and a Wine session for the Windows
build's), runs the parts asked for and prints one table. Everything it
started is stopped, and its folder removed, however it ends.

    python3 -m updatetool.bench [--runs N] [--only download,antifreeze,copies,window,wine]

Progress goes to standard error, the table to standard output.
"""

import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from .nginx import nginx_binary, start_on_free_port
from .processes import end_process
from .texts import BASE_PATH
from .xserver import start_xvfb

PARTS = "download,antifreeze,copies,window,wine"
USAGE = f"usage: bench/run [--runs N] [--only {PARTS}]"


class Stop(Exception):
    """Ends the run with a message on standard error and status 1."""


def say(text):
    print(f"== {text}", file=sys.stderr, flush=True)


def arguments(argv):
    """(runs, set of parts) from the command line; None when it is wrong."""
    runs, only = "5", PARTS
    while argv:
        if len(argv) >= 2 and argv[0] in ("--runs", "--only"):
            if argv[0] == "--runs":
                runs = argv[1]
            else:
                only = argv[1]
            argv = argv[2:]
        else:
            return None
    return runs, set(only.split(","))


def rows_of(command, rows, env=None):
    """Runs a benchmark program, appending its standard output to `rows`."""
    with open(rows, "ab") as out:
        subprocess.run(command, stdout=out, env=env, check=True)


def connection_counts(access_log):
    """(requests, connections, requests on a reused connection) in the
    access log, whose lines begin with the connection's serial number and its
    count of requests."""
    requests, connections, reused, seen = 0, 0, 0, set()
    with open(access_log, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            requests += 1
            if fields[0] not in seen:
                seen.add(fields[0])
                connections += 1
            if len(fields) < 2 or fields[1] != "1":
                reused += 1
    return requests, connections, reused


def machine():
    """The machine line above the table."""
    with open("/proc/meminfo", encoding="ascii") as f:
        kib = int(re.search(r"^MemTotal:\s+(\d+)", f.read(), re.M).group(1))
    cpu = ""
    with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as f:
        found = re.search(r"^model name\s*: (.*)$", f.read(), re.M)
        cpu = found.group(1) if found else ""
    return (f"Machine: {os.cpu_count()} cores, {cpu or 'unknown CPU'},"
            f" {kib / 1048576:.1f} GiB memory, Linux {platform.release()}")


def run(root, runs, wanted, work):
    build = os.environ.get("BUILD_DIR", os.path.join(root, "build-bench"))
    for tool in ("cmake", "ninja", "curl", "nginx", "Xvfb", "python3", "cp", "sync"):
        if not shutil.which(tool) and not os.access(f"/usr/sbin/{tool}", os.X_OK):
            raise Stop(f"{tool} is missing (scripts/deps installs it)")
    nginx = nginx_binary()

    say(f"Building in {build}")
    subprocess.run(["cmake", "-S", root, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DUPDATE_BENCH=ON", "-DUPDATE_GUI=ON"],
                   stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", build, "--target", "update_exe", "ChainDownload",
                    "DownloadBench", "AntiFreezeGap", "CopyFiles", "CopyBench", "WindowStart",
                    "GtkPeer"], stdout=sys.stderr, check=True)
    bench = os.path.join(build, "bench")

    server_folder = os.path.join(work.folder, "server")
    www = os.path.join(work.folder, "www")
    release = os.path.join(www, *BASE_PATH.split("/"))
    os.makedirs(os.path.join(server_folder, "temp"))
    os.makedirs(release)

    # The releases: 20 files of 16 MiB, 1 file of 256 MiB.
    say(f"Writing the releases into {release}")
    small = [f"part{i:02d}.bin" for i in range(1, 21)]
    for name in small:
        write_random(os.path.join(release, name), 16 << 20)
    write_random(os.path.join(release, "whole.bin"), 256 << 20)
    small_names, big_names = ",".join(small), "whole.bin"

    work.nginx = start_on_free_port(
        os.path.join(root, "bench", "nginx.conf.in"), server_folder, www, "bench-token.txt", 3,
        lambda port, attempt: say(f"nginx did not come up on port {port} (attempt {attempt})"))
    if not work.nginx:
        raise Stop(f"nginx would not start; see {server_folder}/error.log")
    base_url = f"http://127.0.0.1:{work.nginx.port}/{BASE_PATH}/"
    say(f"nginx serves {base_url}")

    rows = os.path.join(work.folder, "rows")
    open(rows, "wb").close()
    open(work.nginx.access_log, "wb").close()
    if "download" in wanted:
        for names, label in ((small_names, "20 x 16 MiB"), (big_names, "1 x 256 MiB")):
            say(f"Download phase against curl, {label}")
            rows_of([os.path.join(bench, "DownloadBench"), "--base-url", base_url,
                     "--release", release, "--names", names,
                     "--work", os.path.join(work.folder, "download"), "--runs", runs,
                     "--label", label], rows)
    # Every request of both clients came on a connection of its own.
    requests, connections, reused = connection_counts(work.nginx.access_log)
    if reused != 0 or requests != connections:
        raise Stop(f"a connection carried more than one request; see {work.nginx.access_log}")

    if "antifreeze" in wanted:
        say("Anti-freeze: the longest unserviced gap during slow answers")
        rows_of([os.path.join(bench, "AntiFreezeGap"), "--runs", "3"], rows)

    if "copies" in wanted:
        say("Installation copies against cp")
        for names, label in ((small_names, "20 x 16 MiB"), (big_names, "1 x 256 MiB")):
            rows_of([os.path.join(bench, "CopyBench"), "--source", release, "--names", names,
                     "--work", os.path.join(work.folder, "copy"), "--runs", runs,
                     "--label", label], rows)

    if "window" in wanted:
        say("Start to window shown, under an Xvfb of its own")
        work.xvfb, display = start_xvfb(work.folder)
        if display is None:
            raise Stop(f"Xvfb did not start; see {work.folder}/xvfb.log")
        # Both programs alike: no accessibility bus to look for, no GL.
        rows_of([os.path.join(bench, "WindowStart"), "--ours", os.path.join(build, "update.exe"),
                 "--peer", os.path.join(bench, "GtkPeer"), "--runs", runs], rows,
                env=dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1", GDK_GL="disable"))

    if "wine" in wanted:
        wine_row(root, runs, rows)

    version = subprocess.run([nginx, "-v"], capture_output=True, text=True)
    version = re.sub(r".*nginx/", "", (version.stdout + version.stderr).strip())
    print()
    print(machine())
    print(f"Update server: nginx {version} on 127.0.0.1,"
          f" one connection per request for both clients ({requests} requests on"
          f" {connections} connections)")
    print()
    line = "{:<48} {:>11} {:>11} {:>6}  {}"
    print(line.format("benchmark", "ours", "peer", "ratio", "notes"))
    print(line.format("-" * 48, "-" * 11, "-" * 11, "-" * 6, "-----"))
    with open(rows, encoding="utf-8", errors="replace") as f:
        for row in f:
            fields = row.rstrip("\n").split("\t", 5)
            if fields[0] != "row":
                continue
            fields = (fields[1:] + [""] * 5)[:5]
            print(line.format(*fields))


def wine_row(root, runs, rows):
    """Start to window shown of the Windows build against a plain Win32
    window, both started by a Win32 watcher in one Wine session
    (tests/wine/session: its own prefix, Xvfb and code page 936). The
    Windows build is made in build-bench-windows (WINDOWS_BUILD_DIR
    overrides)."""
    for tool in ("wine", "x86_64-w64-mingw32-g++-posix"):
        if not shutil.which(tool):
            raise Stop(f"{tool} is missing (scripts/deps installs it)")
    build = os.environ.get("WINDOWS_BUILD_DIR", os.path.join(root, "build-bench-windows"))
    say(f"Building the Windows programs in {build}")
    subprocess.run(["cmake", "-S", root, "-B", build, "-G", "Ninja",
                    "--toolchain", os.path.join(root, "cmake", "mingw-w64-x86_64.cmake"),
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DUPDATE_BENCH=ON",
                    "-DUPDATE_TESTS=OFF"], stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", build, "--target", "update_exe", "WindowStart",
                    "Win32Peer"], stdout=sys.stderr, check=True)

    def windows_path(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    say("Start to window shown under Wine")
    bench = os.path.join(build, "bench")
    rows_of([os.path.join(root, "tests", "wine", "session"), build, "wine",
             os.path.join(bench, "WindowStart.exe"),
             "--ours", windows_path(os.path.join(build, "update.exe")),
             "--peer", windows_path(os.path.join(bench, "Win32Peer.exe")), "--runs", runs], rows)


def write_random(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            piece = min(left, 1 << 20)
            f.write(os.urandom(piece))
            left -= piece


class Work:
    """The run's folder and the servers in it, all gone after close()."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="update-bench.",
                                       dir=os.environ.get("TMPDIR", "/tmp"))
        self.nginx = None
        self.xvfb = None

    def close(self):
        if self.nginx:
            self.nginx.stop()
        if self.xvfb:
            end_process(self.xvfb.pid)
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    parsed = arguments(sys.argv[1:])
    if parsed is None:
        print(USAGE, file=sys.stderr)
        return 2
    runs, wanted = parsed
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    root = os.path.dirname(os.path.dirname(root))
    # Ended from outside, the run still stops what it started.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(130))
    work = Work()
    try:
        run(root, runs, wanted, work)
    except Stop as stop:
        print(stop, file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as failure:
        return failure.returncode
    except KeyboardInterrupt:
        return 130
    finally:
        work.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
