#!/usr/bin/python3
"""End to end, a signing updater on a poor network: a release signed by
update-release with the tests' key, served by Debian's nginx through the
poor-network proxy (updatetool.poornet), installed by the signing loopback
build. The proxy listens on the updater's port and nginx on a free one, so
the proxy sees and counts every byte the updater is sent, and can cut,
slow down or falsify what nginx answers.

Scenarios (--scenario), for either build (--system linux, or wine inside
tests/wine/session):
  PoorNetCuts         cuts every 1-4 MiB: installed in one run, the rest
                      asked with Range, few bytes sent twice;
  PoorNetKill         a run killed mid-download: the next asks only for the
                      missing bytes; a file changed on the server between
                      two runs ends in the file-check box;
  PoorNetBrokenRange  servers that ignore Range, give a wrong Content-Range
                      or the wrong bytes for a right one: each run still
                      installs the signed files;
  PoorNetMirrors      the base server down for files, the first mirror
                      down, the second serving a wrong file: the third
                      serves.

Uses the end-to-end tests' stage (e2e_test.py) and the publisher's tool
runner (release_test.py) beside this file. Linux: run inside
`dbus-run-session`. Exit status 0: passed; 1: failed (screenshots, logs and
the tool's output are kept in the scenario's folder); 77: skipped.
"""

import hashlib
import os
import shutil
import signal
import sys
import time

sys.dont_write_bytecode = True  # no cache files beside the sources

import e2e_test  # noqa: E402
import release_test  # noqa: E402
from updatetool.ports import free_port  # noqa: E402
from updatetool.poornet import PoorNetwork  # noqa: E402
from updatetool.processes import end_process  # noqa: E402
from updatetool.scenarios import scenario_main  # noqa: E402
from updatetool.texts import (  # noqa: E402
    BASE_PATH, FILE_CHECK_FAILED, NEW_VERSION_FOUND)
from updatetool.waiting import check, wait_for  # noqa: E402

MIB = 1024 * 1024
# Bytes of the answers' heads and the manifest, beyond the files' own bytes.
HEAD_SLACK = 64 * 1024
# Bytes of a download that the link may have sent and the updater not yet
# written, while it keeps pace: a few of the proxy's slices.
PACE_SLACK = 128 * 1024


def file_path(name):
    """The path the updater asks for listed file `name`."""
    return f"/{BASE_PATH}/{name}"


def publish_signed(stage, files, mirrors=()):
    """The program folder on 1.0, and release 2.0 of `files` (name -> bytes)
    made and signed by update-release with the key the updater knows,
    listing `mirrors`. Returns the size of everything the updater fetches."""
    path = stage.system.tool_path
    stage.install("1.0")
    for name, data in files.items():
        stage.release.write(name, data)
    arguments = ["make", path(stage.release.root), "--version", "2.0",
                 "--sign", path(release_test.TEST_KEY), "--expires-days", "30"]
    for mirror in mirrors:
        arguments += ["--mirror", mirror]
    status, out = release_test.run_tool(stage, "make", arguments)
    check(status == 0, f"make --sign ended with {status}: {out}")
    return sum(len(data) for data in files.values()) + len(stage.release.read("update.ini"))


def start_poor_network(stage, **options):
    """nginx on a free port, and the proxy before it on the updater's port
    with `options` (see PoorNetwork)."""
    if stage.proxy:
        stage.proxy.stop()
    if not stage.nginx:
        stage.start_nginx(port=free_port())
    stage.proxy = PoorNetwork(stage.args.port, stage.nginx.port, **options)
    try:
        stage.proxy.start()
    except OSError as error:
        check(False, f"the proxy cannot listen on port {stage.args.port}: {error}")
    return stage.proxy


def end_updater(stage):
    """Ends the window's driver, and the updater when it still runs, before
    another run."""
    if stage.window:
        stage.window.end()
        stage.window = None
    if stage.log:
        stage.log.close()
        stage.log = None


def back_to_version_1(stage):
    """The program folder as before an update: the main programs ended, the
    update folder gone, release 1.0 installed again."""
    end_updater(stage)
    for pid in stage.program.running_main_programs():
        end_process(pid)
    shutil.rmtree(stage.program.update_folder, ignore_errors=True)
    for name in os.listdir(stage.program.root):
        if name not in ("update.exe", "Tolvier.exe", "version.ini"):
            os.remove(stage.program.path(name))
    stage.install("1.0")


def run_to_install(stage, files, what):
    """One run of the updater that must install release 2.0 of `files`."""
    stage.run_installing_update(what)
    check_installed(stage, files, what)


def check_installed(stage, files, what):
    wrong = [name for name, data in files.items() if stage.program.read(name) != data]
    check(not wrong, f"{what}: {wrong} in the program folder are not the release's")
    check(stage.program.version() == "2.0", f"{what}: version.ini records {stage.program.version()}")
    check(not stage.program.update_folder_exists(), f"{what}: the update folder is still there")


def kill_updater(stage):
    """Ends the updater at once, as a crash or a pulled plug would (SIGKILL;
    under Wine that of the Windows process)."""
    pids = stage.program.processes.of(stage.program.path("update.exe"))
    check(pids, "the updater does not run")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    stage.window.wait_exit(30)
    end_updater(stage)


def kept_bytes(stage, data):
    """The size of the hidden file in the update folder that keeps a broken
    download of `data` (named for its SHA-256 on either system); 0 when
    there is none."""
    tag = "update-kept-" + hashlib.sha256(data).hexdigest()
    folder = stage.program.update_folder
    try:
        return next((os.path.getsize(os.path.join(folder, name))
                     for name in os.listdir(folder) if tag in name), 0)
    except FileNotFoundError:
        return 0


def gets_of(proxy, name, since=0):
    """The Range headers of the requests for `name` (None: a whole GET)
    among the proxy's requests from number `since` on."""
    return [ranged for method, path, ranged in proxy.requests[since:]
            if method == "GET" and path == file_path(name)]


def range_start(ranged):
    check(ranged and ranged.startswith("bytes=") and ranged.endswith("-"),
          f"a Range header {ranged!r}, not bytes=N-")
    return int(ranged[len("bytes="):-1])


# --- the scenarios ---------------------------------------------------------------


def cuts(stage):
    """Every connection cut after 1-4 MiB (seeded), throttled to 3 MiB/s
    with 50 ms per request: the release installs in one run, each cut file
    continued with Range where it stopped on a new connection, no HEAD, and
    the server sends at most 5 % more than the release."""
    files = {"big.dat": os.urandom(8 * MIB), "readme.txt": b"new in 2.0\n"}
    size = publish_signed(stage, files)
    proxy = start_poor_network(stage, rate=3 * MIB, cut_min=1 * MIB, cut_max=4 * MIB, seed=1,
                               request_delay=0.05)
    started = time.monotonic()
    run_to_install(stage, files, "through the cuts")
    seconds = time.monotonic() - started

    check(proxy.cuts >= 2, f"the proxy cut {proxy.cuts} times; the file is too small")
    ranges = gets_of(proxy, "big.dat")
    gets = ranges + gets_of(proxy, "readme.txt")
    # A cut within an answer's head brings no byte, and the same request is
    # made again: at most one more request per cut.
    check(ranges[0] is None and len(ranges) >= 2 and len(gets) <= proxy.cuts + 2,
          f"big.dat was asked {ranges}, {len(gets)} files' requests for {proxy.cuts} cuts")
    starts = [range_start(ranged) for ranged in ranges[1:]]
    check(starts == sorted(starts) and starts[0] > 0, f"the Range requests start at {starts}")
    methods = {method for method, _, _ in proxy.requests}
    check(methods == {"GET"}, f"the updater asked {proxy.requests}")
    # The manifest on a connection of its own; the files share one, a new
    # one after each cut.
    check(proxy.connections <= proxy.cuts + 2,
          f"{proxy.connections} connections for {proxy.cuts} cuts")
    check(proxy.bytes_to_client <= 1.05 * size + HEAD_SLACK,
          f"the server sent {proxy.bytes_to_client} bytes for a release of {size}")
    return f"{proxy.cuts} cuts, {proxy.bytes_to_client / size:.3f} x the release, {seconds:.1f} s"


def kill(stage):
    """A run killed mid-download; the next run asks only for the bytes it
    lacks (Range from where the first stopped, the server sending the rest
    only) and is killed in turn in the second file; that file then changes
    on the server, its manifest not: the third run ends in the file-check
    box, nothing installed."""
    files = {"a.dat": os.urandom(4 * MIB), "b.dat": os.urandom(4 * MIB)}
    publish_signed(stage, files)
    proxy = start_poor_network(stage, rate=1 * MIB)

    def start_and_kill_after(name, count):
        before = len(proxy.requests)
        stage.start_updater()
        stage.window.press_check_button()
        stage.dismiss_box(NEW_VERSION_FOUND)
        wait_for(f"the request for {name}", lambda: gets_of(proxy, name, before), 30)
        sent = proxy.bytes_to_client

        # Killed once it has been sent `count` bytes and has written all but
        # a few slices of them: an updater that a busy machine holds still
        # meanwhile would leave what the link sent in the network's buffers,
        # which no run can keep.
        def keeping_pace():
            sent_now = proxy.bytes_to_client - sent
            return sent_now >= count and sent_now - kept_bytes(stage, files[name]) <= PACE_SLACK

        wait_for(f"{count} bytes of {name}, written as they come", keeping_pace, 30)
        kill_updater(stage)
        return before

    start_and_kill_after("a.dat", 2 * MIB)
    sent_first = proxy.bytes_to_client
    kept_first = kept_bytes(stage, files["a.dat"])
    check(stage.program.version() == "1.0", "the killed run changed version.ini")

    second = start_and_kill_after("b.dat", 1 * MIB)
    ranges = gets_of(proxy, "a.dat", second)
    check(len(ranges) == 1 and ranges[0] is not None,
          f"the second run asked for a.dat with {ranges}, not once with a Range")
    kept = range_start(ranges[0])
    check(kept == kept_first,
          f"the second run asked from byte {kept} of a.dat, the killed run kept {kept_first}")
    # What the killed run was sent but had not written is fetched again:
    # what the network and the program held at the kill, a few slices of
    # the throttled link.
    check(kept >= sent_first - 256 * 1024,
          f"the second run asked from byte {kept} of a.dat, the first was sent {sent_first}")
    a_lines = [line for line in stage.nginx.requests() if f"GET {file_path('a.dat')} " in line]
    check(a_lines[-1].split()[-2:] == ["206", str(len(files["a.dat"]) - kept)],
          f"nginx answered the resumed a.dat with {a_lines[-1]}")

    changed = bytearray(files["b.dat"])
    changed[-1] ^= 0x01
    replacement = stage.release.write("b.dat.new", bytes(changed))
    later = time.time() + 60  # another validator: a new time of change
    os.utime(replacement, (later, later))
    os.replace(replacement, stage.release.path("b.dat"))
    proxy = start_poor_network(stage)  # no need to wait now
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(NEW_VERSION_FOUND)
    stage.dismiss_box(FILE_CHECK_FAILED)
    check(stage.program.version() == "1.0", "version.ini changed after the file-check box")
    check(not os.path.exists(stage.program.path("b.dat")), "the changed b.dat was installed")
    check(not os.path.exists(stage.program.path("a.dat")), "a.dat was installed alone")
    b_asks = gets_of(proxy, "b.dat")
    check(b_asks, "the third run did not ask for b.dat")
    stage.close_and_expect_end()
    return (f"a.dat: {sent_first} bytes sent before the kill, resumed at {kept} of "
            f"{len(files['a.dat'])}; b.dat asked {b_asks}")


def broken_range(stage):
    """Three servers that break resuming, each behind one cut of 1-2 MiB in
    a 3 MiB file: one ignores Range (a whole 200: started over), one moves
    the Content-Range of its 206 (refused: a fresh whole download), one
    sends the wrong bytes under a right Content-Range (joined bytes fail the
    check: fetched whole once more). Each run installs the signed file."""
    files = {"big.dat": os.urandom(3 * MIB)}
    size = len(files["big.dat"])
    publish_signed(stage, files)
    cases = [("ignored Range", {"ignore_range": True}, [None, "Range"]),
             ("wrong Content-Range", {"wrong_content_range": True}, [None, "Range", None]),
             ("wrong bytes", {"shifted_range": 1000}, [None, "Range", None])]
    told = []
    for number, (what, fault, expected) in enumerate(cases):
        if number:
            back_to_version_1(stage)
        proxy = start_poor_network(stage, cut_min=1 * MIB, cut_max=2 * MIB, seed=number + 1,
                                   cut_limit=1, **fault)
        run_to_install(stage, files, what)
        asked = ["Range" if ranged else None for ranged in gets_of(proxy, "big.dat")]
        check(asked == expected, f"{what}: big.dat was asked {gets_of(proxy, 'big.dat')}")
        check(proxy.cuts == 1, f"{what}: {proxy.cuts} cuts")
        # Started over: more than the file crossed the network.
        check(proxy.bytes_to_client > size + MIB, f"{what}: only {proxy.bytes_to_client} sent")
        told.append(f"{what}: {proxy.bytes_to_client / size:.2f} x the file")
    return "; ".join(told)


def mirrors(stage):
    """The base server answers 503 for files, the first mirror refuses
    connections, the second serves a.dat with one byte changed: a.dat comes
    from the third, the second is asked for it once; b.dat from a mirror
    that serves it right. The release installs."""
    files = {"a.dat": os.urandom(1 * MIB), "b.dat": os.urandom(256 * 1024)}
    nginx_port = free_port()
    down = f"http://127.0.0.1:{free_port()}/down/"
    wrong = f"http://127.0.0.1:{nginx_port}/wrong/"
    right = f"http://127.0.0.1:{nginx_port}/right/"
    publish_signed(stage, files, [down, wrong, right])
    for mirror in ("wrong", "right"):
        for name, data in files.items():
            if mirror == "wrong" and name == "a.dat":
                data = bytearray(data)
                data[4000] ^= 0x01
                data = bytes(data)
            path = os.path.join(stage.www, mirror, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    stage.start_nginx(port=nginx_port)
    proxy = start_poor_network(stage, files_down=503)
    run_to_install(stage, files, "from the mirrors")

    check(gets_of(proxy, "a.dat") and gets_of(proxy, "b.dat"),
          f"the base server was not asked for the files: {proxy.requests}")
    served = [line.split('"')[1].split(" ")[1] for line in stage.nginx.requests()]
    check(served.count("/wrong/a.dat") == 1 and served.count("/right/a.dat") == 1,
          f"the mirrors were asked {served}")
    check(served.index("/wrong/a.dat") < served.index("/right/a.dat"),
          f"the mirrors were asked out of order: {served}")
    b_from = [path for path in served if path.endswith("/b.dat")]
    check(len(b_from) == 1, f"b.dat was fetched from {b_from}")
    return f"mirrors asked {served}"


SCENARIOS = {
    "PoorNetCuts": cuts,
    "PoorNetKill": kill,
    "PoorNetBrokenRange": broken_range,
    "PoorNetMirrors": mirrors,
}


def run(args):
    result = []
    e2e_test.run_on_stage(lambda stage: result.append(SCENARIOS[args.scenario](stage)), args)
    return result[0]


if __name__ == "__main__":
    scenario_main(__doc__, SCENARIOS, release_test.add_arguments, e2e_test.why_not, run)
