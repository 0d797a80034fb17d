"""The benchmarks' runner behind bench/run: writes the releases, serves them
with an nginx of its own on a free loopback port, builds what the parts need
(the real updater for that port), starts an Xvfb of its own for the window
(and a Wine session for the Windows build's), runs the parts asked for (see
PARTS) and prints one table. Everything it started is stopped, and its
folder removed, however it ends.

    python3 -m updatetool.bench [--runs N] [--only PART,PART...]

Progress goes to standard error, the table to standard output.
"""

import argparse
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from .nginx import nginx_binary, start_on_free_port
from .ports import free_port
from .processes import end_process
from .systems import make_signing_key
from .texts import BASE_PATH
from .wine_driver import WINE64, windows_path
from .xserver import start_xvfb

# The releases, each a label and its files' names and sizes.
SMALL = ("20 x 16 MiB", [(f"part{i:02d}.bin", 16 << 20) for i in range(1, 21)])
BIG = ("1 x 256 MiB", [("whole.bin", 256 << 20)])
HUGE = ("1 x 1 GiB", [("huge.bin", 1 << 30)])
# Small files, where round trips cost more than bytes (the poornet part).
FEW_BYTES = ("100 x 64 KiB", [(f"small{i:03d}.bin", 64 << 10) for i in range(1, 101)])


class Stop(Exception):
    """Ends the run with a message on standard error and status 1."""


def say(text):
    print(f"== {text}", file=sys.stderr, flush=True)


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


def file_names(files):
    """The names of a release's (name, size) files."""
    return [name for name, _ in files]


class Run:
    """What the parts share: the source tree, the runs per comparison, the
    Linux build, the work folder, the releases and their server, the rows
    file."""

    def __init__(self, root, runs, work):
        self.root = root
        self.runs = runs
        self.work = work
        self.build = os.environ.get("BUILD_DIR", os.path.join(root, "build-bench"))
        self.bench = os.path.join(self.build, "bench")
        self.release = os.path.join(work.folder, "www", *BASE_PATH.split("/"))
        self.rows = os.path.join(work.folder, "rows")
        self.base_url = None
        self.display = None
        self.windows_built = False

    def rows_of(self, command, env=None):
        rows_of(command, self.rows, env)

    def add_rows(self, text):
        with open(self.rows, "a", encoding="utf-8") as f:
            f.write(text)

    def x_display(self):
        """The display of the run's own Xvfb, started on first use."""
        if self.display is None:
            self.work.xvfb, self.display = start_xvfb(self.work.folder)
            if self.display is None:
                raise Stop(f"Xvfb did not start; see {self.work.folder}/xvfb.log")
        return self.display

    def real_bench(self, updater=None, folder="real"):
        """A realbench.Bench of the GTK build's window on the run's display:
        the run's updater unless told, in the work folder's `folder`."""
        from .realbench import Bench, GtkWindow
        from .xwatch import XWatch
        if self.work.watch is None:
            self.work.watch = XWatch(self.x_display())
        data_home = os.path.join(self.work.folder, "data")
        # No accessibility bus to look for, no GL: as the start-up row runs.
        environment = dict(os.environ, DISPLAY=self.display, NO_AT_BRIDGE="1",
                           GDK_GL="disable", XDG_DATA_HOME=data_home)
        updater = updater or os.path.join(self.build, "update.exe")
        window = GtkWindow(self.work.watch, updater, environment)
        return Bench(window, updater, self.release, self.base_url,
                     os.path.join(self.work.folder, folder), data_home)


def real_rows(run):
    from .realbench import release_rows
    bench = run.real_bench()
    for label, files in (SMALL, BIG):
        say(f"The real window against curl and cp + sync, {label}")
        run.add_rows(release_rows(bench, file_names(files), label, int(run.runs),
                                  "real window"))
    bench.clean()


def flat_memory_rows(run):
    from .realbench import flat_memory_row
    say(f"The real window's peak memory, {HUGE[0]}")
    bench = run.real_bench()
    run.add_rows(flat_memory_row(bench, file_names(HUGE[1]), HUGE[0], int(run.runs),
                                 "real window"))
    bench.clean()


def freeze_rows(run):
    from .realbench import gap_row
    say("The real window's longest unserviced gap while data flows")
    bench = run.real_bench()
    releases = [(file_names(release[1]), release[0]) for release in (SMALL, BIG)]
    run.add_rows(gap_row(bench, releases, 3, "real window", run_download_medians(run)))
    bench.clean()


def bench_key(run):
    """(the key file, its public key) of the bench's signing key, made by
    update-release keygen in build-bench-signed (SIGNED_BUILD_DIR overrides)
    on first use and kept there."""
    build = os.environ.get("SIGNED_BUILD_DIR", os.path.join(run.root, "build-bench-signed"))
    key = os.path.join(build, "bench.key")
    public_key_file = os.path.join(build, "bench.pub")
    subprocess.run(["cmake", "--build", run.build, "--target", "update_release_exe"],
                   stdout=sys.stderr, check=True)
    if not os.path.exists(public_key_file):
        os.makedirs(build, exist_ok=True)
        if os.path.exists(key):
            os.remove(key)
        _, public_key = make_signing_key([os.path.join(run.build, "update-release")], key)
        with open(public_key_file, "w", encoding="ascii") as f:
            f.write(public_key)
    with open(public_key_file, encoding="ascii") as f:
        return key, f.read().strip()


def updater_build(run, build, host, public_key=None, preset="bench"):
    """Builds the updater alone in `build` (the `preset`'s, no tests)
    asking `host`, a signing one with `public_key`; the path of its
    update.exe."""
    say(f"Building the {'signing' if public_key else 'plain'} updater for {host} in {build}")
    keys = [f"-DUPDATE_PUBLIC_KEYS={public_key}"] if public_key else ["-DUPDATE_PUBLIC_KEYS="]
    subprocess.run(["cmake", "--preset", preset, "-B", build, "-DUPDATE_BENCH=OFF",
                    "-DUPDATE_TESTS=OFF", f"-DUPDATE_SERVER_HOST={host}"] + keys,
                   cwd=run.root, stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", build, "--target", "update_exe"], stdout=sys.stderr,
                   check=True)
    return os.path.join(build, "update.exe")


def signing_build(run):
    """Builds a signing updater for the run's server, with the bench key, in
    the folder of bench_key; (its folder, the key file)."""
    key, public_key = bench_key(run)
    build = os.path.dirname(key)
    updater_build(run, build, server_host(run), public_key)
    return build, key


def release_manifests(run, names, key, system="linux"):
    """(plain, signed) texts of update.ini offering `names`, both written by
    update-release make over a folder holding exactly those files (links to
    the release's), the second with --sign `key`."""
    from .realbench import NEW_VERSION
    folder = os.path.join(run.work.folder, "signing")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in names:
        os.link(os.path.join(run.release, name), os.path.join(folder, name))
    texts = []
    for signing in ([], ["--sign", key, "--expires-days", "30"]):
        manifest = os.path.join(folder, "update.ini")
        if os.path.exists(manifest):
            os.remove(manifest)
        subprocess.run([os.path.join(run.build, "update-release"), "make", folder, "--version",
                        NEW_VERSION, "--system", system] + signing,
                       stdout=subprocess.DEVNULL, check=True)
        with open(manifest, "rb") as f:
            texts.append(f.read())
    shutil.rmtree(folder, ignore_errors=True)
    return texts


def signed_rows(run):
    """The download phase of a signing updater over a signed release
    against the plain updater over the same files with a plain manifest, both
    the real window, alternated."""
    from .realbench import signed_row
    build, key = signing_build(run)
    plain = run.real_bench(folder="plain")
    signing = run.real_bench(os.path.join(build, "update.exe"), "signed")
    for label, files in (SMALL, BIG):
        say(f"The real window, signed release against unsigned, {label}")
        names = file_names(files)
        plain_manifest, signed_manifest = release_manifests(run, names, key)
        run.add_rows(signed_row(signing, plain, names, label, int(run.runs), signed_manifest,
                                plain_manifest, "real window"))
    plain.clean()
    signing.clean()


def poor_upstream(run):
    """The poor network's server, started on first use: an nginx of its own
    over the run's releases that keeps connections open (the run's own ends
    each after its answer, which would end a kept-alive connection through
    the proxy); stopped with the run."""
    if run.work.poor_upstream is None:
        folder = os.path.join(run.work.folder, "poornet-server")
        os.makedirs(os.path.join(folder, "temp"))
        run.work.poor_upstream = start_on_free_port(
            os.path.join(run.root, "bench", "nginx.conf.in"), folder,
            os.path.join(run.work.folder, "www"), "poornet-token.txt", 3,
            lambda port, attempt: say(f"nginx did not come up on port {port} (attempt {attempt})"),
            keepalive_timeout="75")
        if not run.work.poor_upstream:
            raise Stop(f"nginx would not start; see {folder}/error.log")
    return run.work.poor_upstream


def poor_releases(run, key, system):
    """The poor network's releases (poorbench.poor_network_rows' order) and
    their manifests: ([(label, names)], [(plain, signed) texts])."""
    releases = [(label, file_names(files)) for label, files in (BIG, SMALL, FEW_BYTES)]
    return releases, [release_manifests(run, names, key, system) for _, names in releases]


def poornet_rows(run):
    """The real window through the poor-network proxy (updatetool.poornet) in
    front of poor_upstream: a plain and a signing updater built to ask the
    proxy's port, in build-bench-poornet (POORNET_BUILD_DIR overrides),
    plain/ and signed/."""
    from .poorbench import poor_network_rows
    upstream = poor_upstream(run)
    port = free_port()
    host = f"127.0.0.1:{port}"
    key, public_key = bench_key(run)
    builds = os.environ.get("POORNET_BUILD_DIR", os.path.join(run.root, "build-bench-poornet"))
    plain = run.real_bench(updater_build(run, os.path.join(builds, "plain"), host),
                           "poornet-plain")
    signing = run.real_bench(updater_build(run, os.path.join(builds, "signed"), host, public_key),
                             "poornet-signed")
    releases, manifests = poor_releases(run, key, "linux")
    run.add_rows(poor_network_rows(signing, plain, releases, manifests, int(run.runs), port,
                                   upstream.port, "real window"))
    plain.clean()
    signing.clean()


def wine_poornet_rows(run):
    """The Windows build's window through the poor network, as poornet,
    inside one Wine session: the updaters in build-bench-poornet-windows
    (POORNET_WINDOWS_BUILD_DIR overrides), plain/ and signed/."""
    upstream = poor_upstream(run)
    port = free_port()
    host = f"127.0.0.1:{port}"
    key, public_key = bench_key(run)
    driver_build = windows_build(run)
    builds = os.environ.get("POORNET_WINDOWS_BUILD_DIR",
                            os.path.join(run.root, "build-bench-poornet-windows"))
    plain = updater_build(run, os.path.join(builds, "plain"), host, preset="bench-windows")
    signing = updater_build(run, os.path.join(builds, "signed"), host, public_key,
                            preset="bench-windows")
    releases, manifests = poor_releases(run, key, "windows")
    folder = os.path.join(run.work.folder, "poornet-manifests")
    os.makedirs(folder, exist_ok=True)
    for number, texts in enumerate(manifests):
        for kind, text in zip(("plain", "signed"), texts):
            with open(os.path.join(folder, f"{number}.{kind}.ini"), "wb") as f:
                f.write(text)
    say("The Windows build's window under Wine through the poor network")
    run_in_wine(run, driver_build, "updatetool.poorbench", [
        "--updater", plain, "--signed-updater", signing,
        "--window-driver", os.path.join(driver_build, "tests", "WindowDriver.exe"),
        "--release", run.release, "--manifests", folder,
        "--releases", ";".join(f"{label}={','.join(names)}" for label, names in releases),
        "--port", str(port), "--upstream-port", str(upstream.port), "--runs", run.runs])


def run_download_medians(run):
    """Label to the real window's median download phase from the rows so
    far (seconds), for the anti-freeze's note."""
    medians = {}
    with open(run.rows, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            prefix = "download phase, real window, "
            if len(fields) > 2 and fields[1].startswith(prefix):
                label = fields[1][len(prefix):].rsplit(", vs", 1)[0]
                medians[label] = float(fields[2].split()[0]) / 1000
    return medians


def headless_download_rows(run):
    for label, files in (SMALL, BIG):
        say(f"Download phase against curl, headless, {label}")
        run.rows_of([os.path.join(run.bench, "DownloadBench"), "--base-url", run.base_url,
                     "--release", run.release, "--names", ",".join(file_names(files)),
                     "--work", os.path.join(run.work.folder, "download"), "--runs", run.runs,
                     "--label", f"headless, {label}"])


def headless_antifreeze_rows(run):
    say("Anti-freeze, headless: the longest unserviced gap during slow answers")
    run.rows_of([os.path.join(run.bench, "AntiFreezeGap"), "--runs", "3"])


def headless_copy_rows(run):
    say("The copy function against cp")
    for label, files in (SMALL, BIG):
        run.rows_of([os.path.join(run.bench, "CopyBench"), "--source", run.release,
                     "--names", ",".join(file_names(files)),
                     "--work", os.path.join(run.work.folder, "copy"), "--runs", run.runs,
                     "--label", f"headless, {label}"])


def window_start_rows(run):
    say("Start to window shown, under an Xvfb of its own")
    run.rows_of([os.path.join(run.bench, "WindowStart"), "--ours",
                 os.path.join(run.build, "update.exe"), "--peer",
                 os.path.join(run.bench, "GtkPeer"), "--runs", run.runs],
                env=dict(os.environ, DISPLAY=run.x_display(), NO_AT_BRIDGE="1",
                         GDK_GL="disable"))


def windows_build(run, public_key=None):
    """Builds the Windows programs in build-bench-windows (WINDOWS_BUILD_DIR
    overrides), the updater for the run's server; its folder. With
    `public_key`, a signing updater alone, in build-bench-windows-signed
    (SIGNED_WINDOWS_BUILD_DIR overrides)."""
    for tool in ("wine", "x86_64-w64-mingw32-g++-posix"):
        if not shutil.which(tool):
            raise Stop(f"{tool} is missing (scripts/deps installs it)")
    if public_key:
        build = os.environ.get("SIGNED_WINDOWS_BUILD_DIR",
                               os.path.join(run.root, "build-bench-windows-signed"))
        options = ["-DUPDATE_TESTS=OFF", f"-DUPDATE_PUBLIC_KEYS={public_key}"]
        targets = ["update_exe"]
    else:
        build = os.environ.get("WINDOWS_BUILD_DIR", os.path.join(run.root, "build-bench-windows"))
        if run.windows_built:
            return build
        options = []
        targets = ["update_exe", "WindowStart", "Win32Peer", "WindowDriver"]
    say(f"Building the Windows programs in {build}")
    subprocess.run(["cmake", "--preset", "bench-windows", "-B", build,
                    f"-DUPDATE_SERVER_HOST={server_host(run)}"] + options,
                   cwd=run.root, stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", build, "--target"] + targets, stdout=sys.stderr,
                   check=True)
    if not public_key:
        run.windows_built = True
    return build


def wine_real_rows(run):
    """The Windows build's window under Wine, in one Wine session
    (tests/wine/session: its own prefix, Xvfb and code page 936, as its
    unprivileged user when run as root): realbench's rows, run inside it."""
    build = windows_build(run)
    say("The Windows build's window under Wine against curl and cp + sync")
    run_realbench_in_wine(run, build, [])


def run_in_wine(run, build, module, arguments):
    """Runs the tooling's `module` with `arguments` inside a Wine session of
    the Windows build in `build`, its rows appended to the run's."""
    # The session's user reads the releases (they hold nothing private) and
    # writes the manifest that offers each in turn.
    os.chmod(run.work.folder, 0o755)
    os.chmod(run.release, 0o777)
    manifest = os.path.join(run.release, "update.ini")
    if os.path.exists(manifest):
        os.remove(manifest)
    run.rows_of([os.path.join(run.root, "tests", "wine", "session"), build,
                 "env", f"PYTHONPATH={os.path.join(run.root, 'tests', 'tooling')}",
                 "PYTHONDONTWRITEBYTECODE=1", "/usr/bin/python3", "-m", module] + arguments)


def run_realbench_in_wine(run, build, arguments):
    """Runs realbench's Wine rows over both releases inside a Wine session
    of the Windows build in `build`, with `arguments` added."""
    releases = ";".join(f"{label}={','.join(file_names(files))}"
                        for label, files in (SMALL, BIG))
    run_in_wine(run, build, "updatetool.realbench", [
        "--updater", os.path.join(build, "update.exe"),
        "--window-driver", os.path.join(build, "tests", "WindowDriver.exe"),
        "--release", run.release, "--base-url", run.base_url,
        "--releases", releases, "--runs", run.runs] + arguments)


def wine_signed_rows(run):
    """The signing Windows build's window over a signed release against the
    plain one over the same files, as the signed part, inside one Wine
    session."""
    key, public_key = bench_key(run)
    build = windows_build(run)
    signed_build = windows_build(run, public_key)
    say("The Windows build's window under Wine, signed release against unsigned")
    manifests = os.path.join(run.work.folder, "manifests")
    os.makedirs(manifests, exist_ok=True)
    for number, release in enumerate((SMALL, BIG)):
        texts = release_manifests(run, file_names(release[1]), key, "windows")
        for kind, text in zip(("plain", "signed"), texts):
            with open(os.path.join(manifests, f"{number}.{kind}.ini"), "wb") as f:
                f.write(text)
    run_realbench_in_wine(run, build, ["--signed-updater",
                                       os.path.join(signed_build, "update.exe"),
                                       "--manifests", manifests])


def wine_start_rows(run):
    """Start to window shown of the Windows build against a plain Win32
    window, both started by a Win32 watcher in one Wine session."""
    # Absolute, as Wine names it on drive Z: (WINDOWS_BUILD_DIR may be relative).
    build = os.path.abspath(windows_build(run))

    say("Start to window shown under Wine")
    bench = os.path.join(build, "bench")
    run.rows_of([os.path.join(run.root, "tests", "wine", "session"), build, WINE64,
                 os.path.join(bench, "WindowStart.exe"),
                 "--ours", windows_path(os.path.join(build, "update.exe")),
                 "--peer", windows_path(os.path.join(bench, "Win32Peer.exe")), "--runs",
                 run.runs])


def server_host(run):
    return f"127.0.0.1:{run.work.nginx.port}"


def run_parts(root, runs, wanted, work):
    for tool in ("cmake", "ninja", "curl", "nginx", "Xvfb", "cp", "sync"):
        if not shutil.which(tool) and not os.access(f"/usr/sbin/{tool}", os.X_OK):
            raise Stop(f"{tool} is missing (scripts/deps installs it)")
    nginx = nginx_binary()
    run = Run(root, runs, work)

    server_folder = os.path.join(work.folder, "server")
    os.makedirs(os.path.join(server_folder, "temp"))
    os.makedirs(run.release)
    say(f"Writing the releases into {run.release}")
    poor = {"poornet", "wine-poornet"} & wanted
    for label, files in ((SMALL, BIG) + ((HUGE,) if "flat" in wanted else ())
                         + ((FEW_BYTES,) if poor else ())):
        for name, size in files:
            write_random(os.path.join(run.release, name), size)

    # The server first: the updater is built for its port.
    work.nginx = start_on_free_port(
        os.path.join(root, "bench", "nginx.conf.in"), server_folder,
        os.path.join(work.folder, "www"), "bench-token.txt", 3,
        lambda port, attempt: say(f"nginx did not come up on port {port} (attempt {attempt})"))
    if not work.nginx:
        raise Stop(f"nginx would not start; see {server_folder}/error.log")
    run.base_url = f"http://127.0.0.1:{work.nginx.port}/{BASE_PATH}/"
    say(f"nginx serves {run.base_url}")

    say(f"Building in {run.build}")
    subprocess.run(["cmake", "--preset", "bench", "-B", run.build,
                    f"-DUPDATE_SERVER_HOST={server_host(run)}"],
                   cwd=root, stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", run.build, "--target", "update_exe", "ChainDownload",
                    "DownloadBench", "AntiFreezeGap", "CopyFiles", "CopyBench", "WindowStart",
                    "GtkPeer"], stdout=sys.stderr, check=True)

    open(run.rows, "wb").close()
    open(work.nginx.access_log, "wb").close()
    for name, rows in PARTS:
        if name in wanted:
            rows(run)

    # Every request of every client came on a connection of its own.
    requests, connections, reused = connection_counts(work.nginx.access_log)
    if reused != 0 or requests != connections:
        raise Stop(f"a connection carried more than one request; see {work.nginx.access_log}")
    version = subprocess.run([nginx, "-v"], capture_output=True, text=True)
    version = re.sub(r".*nginx/", "", (version.stdout + version.stderr).strip())
    print()
    print(machine())
    print(f"Update server: nginx {version} on 127.0.0.1,"
          f" one connection per request for every client ({requests} requests on"
          f" {connections} connections)")
    print()
    line = "{:<60} {:>10} {:>10} {:>6}  {}"
    print(line.format("benchmark", "ours", "peer", "ratio", "notes"))
    print(line.format("-" * 60, "-" * 10, "-" * 10, "-" * 6, "-----"))
    with open(run.rows, encoding="utf-8", errors="replace") as f:
        for row in f:
            fields = row.rstrip("\n").split("\t", 5)
            if fields[0] != "row":
                continue
            fields = (fields[1:] + [""] * 5)[:5]
            print(line.format(*fields))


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
        self.watch = None
        self.poor_upstream = None

    def close(self):
        if self.watch:
            self.watch.close()
        for server in (self.nginx, self.poor_upstream):
            if server:
                server.stop()
        if self.xvfb:
            end_process(self.xvfb.pid)
        shutil.rmtree(self.folder, ignore_errors=True)


# Every part of the run, in the order it runs: its name for --only, and the
# function that appends its rows. A new row is one more entry here.
PARTS = (
    ("real", real_rows),            # the GTK build's window: download, memory, copies
    ("flat", flat_memory_rows),     # the GTK build's window: memory with a file of 1 GiB
    ("freeze", freeze_rows),        # the GTK build's window: longest unserviced gap
    ("signed", signed_rows),        # the GTK build's window: signed release vs unsigned
    ("poornet", poornet_rows),      # the GTK build's window through a poor network
    ("wine-real", wine_real_rows),  # the Windows build's window: download, copies
    ("wine-signed", wine_signed_rows),  # the Windows build's window: signed vs unsigned
    ("wine-poornet", wine_poornet_rows),  # the Windows build's window: a poor network
    ("download", headless_download_rows),
    ("antifreeze", headless_antifreeze_rows),
    ("copies", headless_copy_rows),
    ("window", window_start_rows),
    ("wine", wine_start_rows),
)
PART_NAMES = ",".join(name for name, _ in PARTS)
# Parts that run only when named: through a link of 2 MiB/s they take about
# 6 minutes a pair.
NAMED_ONLY = {"poornet", "wine-poornet"}
DEFAULT_PARTS = ",".join(name for name, _ in PARTS if name not in NAMED_ONLY)


def positive_count(text):
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is no count of runs")
    return text


def arguments(argv):
    """(runs, set of part names) from the command line; a wrong one ends the
    run with its usage and status 2."""
    parser = argparse.ArgumentParser(prog="bench/run")
    parser.add_argument("--runs", type=positive_count, default="5",
                        help="alternated pairs per comparison (default 5)")
    parser.add_argument("--only", default=DEFAULT_PARTS,
                        help=f"the parts to run, of {PART_NAMES} (all but"
                        f" {','.join(sorted(NAMED_ONLY))} unless told)")
    parsed = parser.parse_args(argv)
    wanted = set(parsed.only.split(","))
    if not wanted <= {name for name, _ in PARTS}:
        parser.error(f"--only names a part other than {PART_NAMES}")
    return parsed.runs, wanted


def main():
    runs, wanted = arguments(sys.argv[1:])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    root = os.path.dirname(os.path.dirname(root))
    # Ended from outside, the run still stops what it started.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(130))
    work = Work()
    try:
        run_parts(root, runs, wanted, work)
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
