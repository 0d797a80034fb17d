#!/usr/bin/python3
"""End to end, what a vendor does with signing updaters: releases made and
signed by update-release, served by Debian's nginx, installed by the
loopback builds in their real window.

Scenarios (--scenario), for either build (--system linux, or wine inside
tests/wine/session):
  ManifestMirrors  the signing updater built with manifest mirrors (the
                   first where nothing listens, then --manifest-mirror):
                   with its own server down it takes update.ini and every
                   file from the mirror; with its own server serving a
                   manifest signed by another key it refuses that one and
                   installs the mirror's, the files again from the mirror;
  MoveToSigning    the plain updater (--program) installs an unsigned
                   release whose update.exe is the signing build
                   (--signing-program); that new update.exe then refuses an
                   unsigned newer release, changing nothing, and installs a
                   signed one, fetching only what changed.

Uses the end-to-end tests' stage (e2e_test.py), the publisher's tool runner
(release_test.py) and the poor-network helpers (poornet_test.py) beside this
file. Linux: run inside `dbus-run-session`. Exit status 0: passed; 1: failed
(screenshots, logs and the tool's output are kept in the scenario's folder);
77: skipped.
"""

import os
import shutil
import sys
import urllib.parse

sys.dont_write_bytecode = True  # no cache files beside the sources

import e2e_test  # noqa: E402
import poornet_test  # noqa: E402
import release_test  # noqa: E402
from updatetool.ports import nothing_listens  # noqa: E402
from updatetool.scenarios import scenario_main  # noqa: E402
from updatetool.texts import (  # noqa: E402
    BASE_PATH, MANIFEST_CHECK_FAILED, MANIFEST_PATH)
from updatetool.waiting import check, wait_for  # noqa: E402


def served(stage, since=0):
    """(method, path) of the requests nginx answered, from number `since` on."""
    return [(method, path.decode()) for method, path, _ in stage.asked()[since:]]


def make(stage, name, version, *sign):
    """update-release make of the release folder as `version`, signed with
    the key files `sign` (none: unsigned)."""
    path = stage.system.tool_path
    arguments = ["make", path(stage.release.root), "--version", version]
    for key in sign:
        arguments += ["--sign", path(key)]
    if sign:
        arguments += ["--expires-days", "30"]
    status, out = release_test.run_tool(stage, name, arguments)
    check(status == 0, f"{name} ended with {status}: {out}")


def run_to_install(stage, what):
    """One run of the updater that must install what it is offered."""
    poornet_test.end_updater(stage)
    stage.run_installing_update(what)


def check_folder(stage, version, files, what, running_image_aside=False):
    """The program folder on `version` holding `files` (name -> bytes) and
    nothing but them, the stand-in (with the mark of its starts) and
    version.ini: no update folder, no hidden file a replacement left behind.
    With `running_image_aside`, under Wine the hidden name the running
    updater's old image was moved to may remain too: Windows lets a running
    program's file be renamed but not removed, so the next start clears it."""
    wrong = [name for name, data in files.items() if stage.program.read(name) != data]
    check(not wrong, f"{what}: {wrong} in the program folder are not as expected")
    check(stage.program.version() == version,
          f"{what}: version.ini records {stage.program.version()}, not {version}")
    names = {name for name in os.listdir(stage.program.root) if name != "started.mark"}
    expected = {"Tolvier.exe", "version.ini", *files}
    if running_image_aside and stage.args.system == "wine":
        aside = {name for name in names - expected
                 if name.startswith("~update-") and name.endswith(".update.exe")}
        check(len(aside) <= 1, f"{what}: the old updater is kept aside as {sorted(aside)}")
        names -= aside
    check(names == expected,
          f"{what}: the program folder holds {sorted(names)}, not {sorted(expected)}")


# --- the scenarios ---------------------------------------------------------------


def manifest_mirrors(stage):
    """The updater's own server down: update.ini and both files from the
    manifest mirror after the one where nothing listens. Then its own server
    (the proxy before the same nginx) serves the release signed by another
    key: refused, and the mirror's installs, its files from the mirror."""
    mirror = urllib.parse.urlsplit(stage.args.manifest_mirror)
    folder = mirror.path.strip("/")
    files = {"a.dat": os.urandom(200 * 1024), "b.txt": b"new in 2.0\n"}
    poornet_test.publish_signed(stage, files)
    shutil.copytree(stage.release.root, os.path.join(stage.www, folder))
    check(nothing_listens(stage.args.port), f"port {stage.args.port} is taken by another program")
    stage.start_nginx(port=mirror.port)

    run_to_install(stage, "its own server down")
    poornet_test.check_installed(stage, files, "its own server down")
    from_mirror = [("GET", f"/{folder}/{name}") for name in ("update.ini", *files)]
    check(served(stage) == from_mirror,
          f"its own server down: the mirror was asked {served(stage)}, not {from_mirror}")

    # The release in the updater's own folder signed by a key it does not know.
    other_key = os.path.join(stage.folder, "other.key")
    status, out = release_test.run_tool(stage, "keygen",
                                        ["keygen", stage.system.tool_path(other_key)])
    check(status == 0, f"keygen ended with {status}: {out}")
    make(stage, "make-other-key", "2.0", other_key)
    poornet_test.back_to_version_1(stage)
    before = len(stage.asked())
    proxy = poornet_test.start_poor_network(stage)
    run_to_install(stage, "signed by another key")
    poornet_test.check_installed(stage, files, "signed by another key")
    check(proxy.requests == [("GET", MANIFEST_PATH, None)],
          f"signed by another key: its own server was asked {proxy.requests}")
    expected = [("GET", MANIFEST_PATH)] + from_mirror
    check(served(stage, before) == expected,
          f"signed by another key: nginx was asked {served(stage, before)}, not {expected}")


def move_to_signing(stage):
    """The plain updater installs 2.0, whose update.exe is the signing build
    (HEAD and GET per file, as the plain one asks). The new update.exe then
    refuses an unsigned 2.1 with the manifest-check box, nothing changed and
    the button back, and installs 2.1 signed: only the changed readme.txt
    fetched, its own file already holding the signed bytes."""
    with open(stage.args.signing_program, "rb") as f:
        signing = f.read()
    stage.install("1.0")
    release = {"readme.txt": b"2.0\n", "update.exe": signing}
    for name, data in release.items():
        stage.release.write(name, data)
    make(stage, "make-2.0", "2.0")
    stage.start_nginx()

    run_to_install(stage, "to the signing updater")
    check_folder(stage, "2.0", release, "to the signing updater", running_image_aside=True)
    asked = served(stage)
    base = f"/{BASE_PATH}/"
    expected = [("GET", base + "update.ini")]
    for name in release:
        expected += [("HEAD", base + name), ("GET", base + name)]
    check(asked == expected, f"the plain updater asked {asked}, not {expected}")

    unsigned = {"readme.txt": b"2.1 unsigned\n", "update.exe": signing}
    stage.release.write("readme.txt", unsigned["readme.txt"])
    make(stage, "make-2.1-unsigned", "2.1")
    before = len(stage.asked())
    poornet_test.end_updater(stage)
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(MANIFEST_CHECK_FAILED)
    wait_for("the check button back after the refusal", stage.window.check_button_showing, 10)
    check_folder(stage, "2.0", release, "an unsigned 2.1")
    check(served(stage, before) == [("GET", base + "update.ini")],
          f"an unsigned 2.1: the signing updater asked {served(stage, before)}")
    stage.close_and_expect_end()

    signed = {"readme.txt": b"2.1\n", "update.exe": signing}
    stage.release.write("readme.txt", signed["readme.txt"])
    make(stage, "make-2.1-signed", "2.1", release_test.TEST_KEY)
    before = len(stage.asked())
    run_to_install(stage, "a signed 2.1")
    check_folder(stage, "2.1", signed, "a signed 2.1")
    expected = [("GET", base + "update.ini"), ("GET", base + "readme.txt")]
    check(served(stage, before) == expected,
          f"a signed 2.1: the signing updater asked {served(stage, before)}, not {expected}")


SCENARIOS = {"ManifestMirrors": manifest_mirrors, "MoveToSigning": move_to_signing}


def add_arguments(parser):
    parser.add_argument("--manifest-mirror",
                        help="ManifestMirrors: the manifest mirror the updater asks after the "
                             "one where nothing listens (http://127.0.0.1:port/folder/)")
    parser.add_argument("--signing-program",
                        help="MoveToSigning: the signing updater for the same port")
    release_test.add_arguments(parser)


def run(args):
    needed = {"ManifestMirrors": args.manifest_mirror, "MoveToSigning": args.signing_program}
    check(needed[args.scenario], f"{args.scenario} needs its program's argument")
    e2e_test.run_on_stage(SCENARIOS[args.scenario], args)


if __name__ == "__main__":
    scenario_main(__doc__, SCENARIOS, add_arguments, e2e_test.why_not, run)
