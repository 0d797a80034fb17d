#!/usr/bin/python3
"""End to end, the publisher's side: update-release makes a release, Debian's
nginx serves it, update-release checks it, and the built updater then
installs it in the real window, doing and showing what the check foretold.
With --scenario SignedRelease: a key made by keygen, the release signed,
checked with the public key, one file swapped on the server and refused by
a signing updater, then the release installed once the file is right again;
it also runs with the Windows build and its update-release.exe under Wine
(--system wine, inside tests/wine/session).

Uses the end-to-end tests' stage (e2e_test.py beside this file) and the
tooling package. Run inside `dbus-run-session`. Exit status 0: passed;
1: failed (screenshots and the tool's output are kept in the scenario's
folder); 77: skipped (no display, or no nginx).
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache files beside the sources

import e2e_test  # noqa: E402
from updatetool.scenarios import scenario_main  # noqa: E402
from updatetool.texts import (  # noqa: E402
    BASE_PATH, DOWNLOAD_DONE, FILE_CHECK_FAILED, NEW_VERSION_FOUND, UPDATE_SUCCEEDED,
    download_label)
from updatetool.waiting import check  # noqa: E402

# The key the signing loopback build knows (tests only: it is published).
TEST_KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test-signing.key")


def run_tool(stage, name, arguments):
    """Runs update-release with `arguments`; returns its exit status and its
    standard output, both outputs kept in the scenario's folder as `name`."""
    env = dict(os.environ)
    if stage.args.system != "wine":
        env["LC_ALL"] = "C.UTF-8"
    result = subprocess.run(stage.system.command(stage.args.tool) + arguments,
                            capture_output=True, timeout=60, env=env)
    with open(os.path.join(stage.folder, f"{name}.out"), "wb") as f:
        f.write(result.stdout + b"\n--- standard error ---\n" + result.stderr)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def published_release(stage):
    """make, check, then the updater: the check makes the updater's requests,
    and what it foretold the user would see is what the window shows."""
    new_stub = stage.stub_release("2.0")
    stage.install("1.0")
    files = {"readme.txt": b"new in 2.0\n", "Tolvier.exe": new_stub, "a.dat": os.urandom(300000)}
    for name, data in files.items():
        stage.release.write(name, data)

    # Offering the installed version again is refused, and nothing is written.
    status, _ = run_tool(stage, "make-same-version",
                         ["make", stage.release.root, "--version", "1.0",
                          "--previous", stage.program.path("version.ini")])
    check(status == 1, f"make of the installed version ended with {status}, not 1")
    check(not os.path.exists(stage.release.path("update.ini")), "a refused make wrote update.ini")

    status, out = run_tool(stage, "make", ["make", stage.release.root, "--version", "2.0",
                                           "--previous", stage.program.path("version.ini")])
    check(status == 0, f"make ended with {status}: {out}")
    check(stage.release.read("update.ini") ==
          b"[update]\r\nVersion=2.0\r\n[updatelist]\r\n"
          b"up1=a.dat\r\nup2=readme.txt\r\nup3=Tolvier.exe\r\n",
          f"update.ini is {stage.release.read('update.ini')!r}")

    stage.start_nginx()
    base = f"http://127.0.0.1:{stage.args.port}/{BASE_PATH}/"
    status, out = run_tool(stage, "check", ["check", base, "--against", stage.release.root,
                                            "--installed", "1.0"])
    check(status == 0, f"check ended with {status}: {out}")
    check("RESULT: ok" in out, f"check says: {out}")
    check("\r" not in out, "check drew a progress line into a pipe")
    foretold = [line.split('"')[1] for line in out.splitlines()
                if line.startswith("  message ") or line.startswith("  label ")]
    check_requests = [line.split('"')[1] for line in stage.nginx.requests()]

    old_pid = stage.start_stub()
    stage.start_updater()
    stage.window.press_check_button()
    seen = [NEW_VERSION_FOUND]
    stage.dismiss_box(NEW_VERSION_FOUND)
    stage.window.wait_box(DOWNLOAD_DONE)
    seen += [stage.window.label_text(), DOWNLOAD_DONE]
    check(seen[1] == download_label(3, 3), f'the label says "{seen[1]}"')
    stage.dismiss_box(DOWNLOAD_DONE)
    stage.window.wait_box(UPDATE_SUCCEEDED)
    seen.append(UPDATE_SUCCEEDED)
    stage.dismiss_box(UPDATE_SUCCEEDED)
    status = stage.wait_updater_end()
    check(status == 0, f"the updater ended with status {status}")
    stage.check_installed(files, old_pid, int(stage.restart_marks()[-1]["pid"]))

    check(foretold == seen, f"check foretold {foretold}, the window showed {seen}")
    updater_requests = [line.split('"')[1] for line in stage.nginx.requests()][
        len(check_requests):]
    # The check asks once to show each answer, then once in the updater's own run.
    check(check_requests == updater_requests * 2,
          f"the updater asked {updater_requests}, the check asked {check_requests}")


def signed_release(stage):
    """keygen, make --sign with the new key and the key the updater knows
    (a rotation), check --public-key; one file swapped on the server: the
    check and the signing updater refuse it, nothing is installed and the
    main program keeps running; the right file back: the updater installs."""
    wine = stage.args.system == "wine"
    path = stage.system.tool_path
    new_key = os.path.join(stage.folder, "new.key")
    status, out = run_tool(stage, "keygen", ["keygen", path(new_key)])
    check(status == 0 and "-DUPDATE_PUBLIC_KEYS=" in out, f"keygen ended with {status}: {out}")
    if not wine:  # Windows keeps the owner's rights in an access list, not in the mode
        check(os.stat(new_key).st_mode & 0o077 == 0, "the key file may be read by others")
    new_public = [line.split(": ", 1)[1] for line in out.splitlines()
                  if line.startswith("public key: ")][0]
    status, printed = run_tool(stage, "public-key", ["public-key", path(new_key)])
    check(status == 0 and printed.split() == [new_public],
          f"public-key ended with {status}, printing {printed!r}, not {new_public}")
    status, version = run_tool(stage, "version", ["--version"])
    check(status == 0 and BASE_PATH in version and "public keys: " in version,
          f"--version ended with {status}: {version!r}")
    status, _ = run_tool(stage, "keygen-again", ["keygen", path(new_key)])
    check(status == 3, f"keygen over an existing key ended with {status}, not 3")
    with open(TEST_KEY) as f:
        test_public = [line.split("=", 1)[1].strip() for line in f if line.startswith("public=")][0]

    stage.install("1.0")
    files = {"readme.txt": b"new in 2.0\n", "Tolvier.exe": stage.system.new_main_program(),
             "a.dat": os.urandom(300000)}
    for name, data in files.items():
        stage.release.write(name, data)
    status, out = run_tool(stage, "make", ["make", path(stage.release.root), "--version", "2.0",
                                           "--sign", path(new_key), "--sign", path(TEST_KEY),
                                           "--expires-days", "30"])
    check(status == 0, f"make --sign ended with {status}: {out}")
    manifest = stage.release.read("update.ini")
    check(manifest.count(b"\r\n[signature]\r\n") == 1 and b"Expires=" in manifest,
          f"update.ini is {manifest!r}")

    stage.start_nginx()
    base = f"http://127.0.0.1:{stage.args.port}/{BASE_PATH}/"
    status, out = run_tool(stage, "check", ["check", base, "--public-key", test_public,
                                            "--installed", "1.0"])
    check(status == 0 and "RESULT: ok" in out, f"check ended with {status}: {out}")

    swapped = bytearray(files["a.dat"])
    swapped[1000] ^= 0x01
    stage.release.write("a.dat", bytes(swapped))
    status, out = run_tool(stage, "check-swapped", ["check", base, "--public-key", test_public,
                                                    "--installed", "1.0"])
    check(status == 1 and "a signing updater refuses it" in out,
          f"check of a swapped file: {status}: {out}")

    stage.start_stub()
    # Known by its program's name: under Wine the started pid is the loader's.
    old_pids = stage.program.running_main_programs()
    before = stage.program.read("Tolvier.exe")
    stage.start_updater()
    stage.window.press_check_button()
    stage.dismiss_box(NEW_VERSION_FOUND)
    stage.dismiss_box(FILE_CHECK_FAILED)
    stage.shot("refused")
    check(stage.program.read("Tolvier.exe") == before, "Tolvier.exe was replaced")
    check(not os.path.exists(stage.program.path("readme.txt")), "readme.txt was installed")
    check(stage.program.version() == "1.0", "version.ini changed")
    running = stage.program.running_main_programs()
    check(stage.stub.poll() is None and running == old_pids and len(stage.marks()) == 1,
          f"the main program was stopped or started: {old_pids} then, {running} now")
    stage.close_and_expect_end()

    stage.release.write("a.dat", files["a.dat"])
    stage.run_installing_update("the release with the right file")
    stage.check_installed(files, old_pids[0], stage.restarted_pid(old_pids))


SCENARIOS = {"PublishedRelease": published_release, "SignedRelease": signed_release}


def add_arguments(parser):
    parser.add_argument("--tool", required=True, help="update-release")
    e2e_test.add_arguments(parser)


def run(args):
    e2e_test.run_on_stage(SCENARIOS[args.scenario], args)


if __name__ == "__main__":
    scenario_main(__doc__, SCENARIOS, add_arguments, e2e_test.why_not, run)
