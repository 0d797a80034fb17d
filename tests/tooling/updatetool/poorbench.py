"""The rows of a poor network: the real updater's window (realbench.Bench)
asking through the poor-network proxy (poornet.PoorNetwork) on the port its
build names, in front of an nginx that keeps connections open. Each run gets
a proxy of its own, started afresh with the same settings and seed, so that
every run meets the same cuts and its counters are its own: the bytes are
counted where the server's side sends them, as the proxy's bytes to the
client (answer heads and bodies, the manifest's included).

- through cuts: a release through a throttled link that cuts every
  connection after a seeded 1 to 8 MiB, the signing updater run again and
  again (keeping what it has) until one run installs; against the same
  updater through the same link uncut;
- changed files: a release of which only some files changed, the installed
  version's others already in the program folder;
- round trips: many small files behind a distant server (a delay per
  request and per new connection), the signing updater against the plain
  updater, whose requests are a HEAD and a GET per file on connections of
  their own.
"""

import argparse
import os
import shutil
from statistics import median
import sys
import tempfile

from .poornet import PoorNetwork
from .realbench import MIB, Bench, WineWindow, alternate, mib, ms, row, spread
from .waiting import Failure, check
from .wine_driver import WINE64

# The runs of one install through cuts, at most; the row says how many it took.
MOST_RUNS = 5
# The link of the cut rows: bytes per second (all connections together),
# and the range each connection's cut is drawn from.
RATE = 2 << 20
CUTS = {"cut_min": 1 << 20, "cut_max": 8 << 20, "seed": 1}
# The distant server's round trip of the small files' row, in seconds.
DELAY = 0.1
# The files of the release of several that change between versions.
CHANGED = 2


class Link:
    """The proxy's settings (PoorNetwork's keyword arguments) between an
    updater built for 127.0.0.1:`port` and nginx on `upstream`."""

    def __init__(self, port, upstream, **settings):
        self.port = port
        self.upstream = upstream
        self.settings = settings

    def carry(self, action):
        """Runs `action()` through a proxy of its own; its figures (a dict)
        with the proxy's counters added: "bytes", "connections", "cuts",
        "requests" (the (method, path, range) list)."""
        proxy = PoorNetwork(self.port, self.upstream, **self.settings).start()
        try:
            figures = action()
        finally:
            proxy.stop()
        figures.update(bytes=proxy.bytes_to_client, connections=proxy.connections,
                       cuts=proxy.cuts, requests=proxy.requests)
        return figures


def traffic(figures):
    """What the server saw in one run, as text for a note."""
    requests = figures["requests"]
    heads = sum(1 for method, _, _ in requests if method == "HEAD")
    ranged = sum(1 for _, _, asked in requests if asked)
    return (f"{len(requests)} requests ({heads} HEAD, {ranged} with Range) on"
            f" {figures['connections']} connections, {figures['cuts']} cut")


def runs_text(count):
    return f"{count} run" + ("" if count == 1 else "s")


def publish_text(bench, text):
    with open(os.path.join(bench.release, "update.ini"), "wb") as f:
        f.write(text)


def cut_rows(signing, names, label, runs, cut, uncut, manifest, goals, system):
    """Runs to install, bytes sent ÷ the release's size, and time ÷ the
    uncut download's, of `signing` (a Bench) over the release `names`
    published with `manifest` (bytes), through the Link `cut` and the Link
    `uncut`; `runs` alternated pairs, no warm-up (the link, not the disk, is
    the bottleneck); the rows' text. `goals` names the rows' three goals,
    `system` the window's system."""
    size = sum(os.path.getsize(os.path.join(signing.release, name)) for name in names)
    publish_text(signing, manifest)
    signing.lay_out()

    def through_cuts():
        figures = {"download": 0.0, "runs": 0}
        for number in range(MOST_RUNS):
            # A failed run leaves its folders for the next, as a user's would.
            attempt = signing.ours(names, fresh=number == 0, may_fail=True)
            figures["download"] += attempt["download"]
            figures["runs"] += 1
            if attempt["downloaded"]:
                return figures
        check(False, f"{label} was not installed in {MOST_RUNS} runs through the cuts")
        return figures

    cut_results, uncut_results = alternate(
        runs, lambda: cut.carry(through_cuts),
        lambda: uncut.carry(lambda: signing.ours(names, full=False)))
    shutil.rmtree(signing.program, ignore_errors=True)
    worst_runs = max(f["runs"] for f in cut_results)
    sent = median([f["bytes"] for f in cut_results])
    uncut_sent = median([f["bytes"] for f in uncut_results])
    cut_times = [f["download"] for f in cut_results]
    uncut_times = [f["download"] for f in uncut_results]
    cut_time, uncut_time = median(cut_times), median(uncut_times)
    name = f"poor network, {system}, {label} cut"
    text = row(f"{name}, runs", runs_text(worst_runs), runs_text(1), worst_runs,
               f"goal {goals[0]}; worst of {runs}; {traffic(cut_results[0])}")
    text += row(f"{name}, bytes sent vs release", mib(sent / MIB), mib(size / MIB), sent / size,
                f"goal {goals[1]}; median of {runs}; the proxy's bytes to the client, heads"
                f" and the manifest included: {sent - size:+,} bytes (uncut"
                f" {uncut_sent - size:+,})")
    text += row(f"{name} vs uncut, time", ms(cut_time), ms(uncut_time), cut_time / uncut_time,
                f"goal {goals[2]}; median of {runs}; pairs {spread(cut_times, uncut_times)};"
                " download phase, click to the announcement less the first box, over all runs")
    return text


def changed_row(signing, names, changed, label, runs, link, manifest, goal, system):
    """Bytes sent ÷ the changed files' bytes of `signing` (a Bench)
    installing the release `names` published with `manifest` over a program
    folder holding its installed version, where only the files `changed`
    differ from the release's; through the Link `link`, `runs` runs; the
    row's text."""
    changed_size = sum(os.path.getsize(os.path.join(signing.release, name)) for name in changed)
    publish_text(signing, manifest)
    signing.lay_out()
    current = [name for name in names if name not in changed]
    results = [link.carry(lambda: signing.ours(names, current=current)) for _ in range(runs)]
    shutil.rmtree(signing.program, ignore_errors=True)
    fetched = sorted({os.path.basename(path) for method, path, _ in results[0]["requests"]
                      if not path.endswith("/update.ini")})
    sent = median([f["bytes"] for f in results])
    return row(f"poor network, {system}, {label}, bytes vs {len(changed)} changed",
               mib(sent / MIB), mib(changed_size / MIB), sent / changed_size,
               f"goal {goal}; median of {runs}; the proxy's bytes to the client:"
               f" {sent - changed_size:+,} bytes;"
               f" files asked for: {', '.join(fetched)}; {traffic(results[0])}")


def round_trip_row(signing, plain, names, label, runs, link, manifests, delay, goal, system):
    """The download phase of `signing` over the release `names` published
    with the signed manifest against that of `plain` (a Bench of the plain
    updater) over the same files published with the plain one (`manifests`:
    (plain, signed) bytes), each through the Link `link` with `delay`
    seconds per request, as multiples of `delay` × files; `runs` alternated
    pairs; the row's text."""
    def download(bench, text):
        publish_text(bench, text)
        return link.carry(lambda: bench.ours(names, full=False))

    for bench in (signing, plain):
        bench.lay_out()
    after, today = alternate(runs, lambda: download(signing, manifests[1]),
                             lambda: download(plain, manifests[0]))
    for bench in (signing, plain):
        shutil.rmtree(bench.program, ignore_errors=True)
    floor = delay * len(names)
    after_time = median([f["download"] for f in after])
    today_time = median([f["download"] for f in today])
    return row(f"poor network, {system}, {label}, after vs today",
               ms(after_time), ms(today_time), after_time / today_time,
               f"goal {goal}; median of {runs}; {ms(delay)} a request; time ÷"
               f" ({ms(delay)} × files): after {after_time / floor:.2f}, today"
               f" {today_time / floor:.2f}; after:"
               f" {traffic(after[0])}; today: {traffic(today[0])}")


def say(text):
    print(f"== {text}", file=sys.stderr, flush=True)


def poor_network_rows(signing, plain, releases, manifests, runs, port, upstream, system):
    """The rows of the poor network, each run through a proxy on `port` in
    front of nginx on `upstream`: of `signing` (a Bench of the signing
    updater) and `plain` (of the plain updater), both built to ask `port`.
    `releases`: (label, names) of the release cut, the one of several files
    of which CHANGED change, and the one of many small files; `manifests`:
    their (plain, signed) update.ini texts. The rows' text."""
    def link(**settings):
        return Link(port, upstream, **settings)

    (big, big_names), (several, several_names), (small, small_names) = releases
    say(f"Through the poor network, {system}: {big} cut every 1 to 8 MiB at"
        f" {RATE >> 20} MiB/s, against uncut")
    text = cut_rows(signing, big_names, big, runs, link(rate=RATE, **CUTS), link(rate=RATE),
                    manifests[0][1], ("1", "1.05", "1.25"), system)
    say(f"Through the poor network, {system}: {several}, {CHANGED} changed")
    text += changed_row(signing, several_names, several_names[:CHANGED], several, runs,
                        link(rate=RATE, **CUTS), manifests[1][1], "1.02", system)
    say(f"Through the poor network, {system}: {small}, {ms(DELAY)} a request,"
        " signed against plain")
    text += round_trip_row(signing, plain, small_names, small, runs,
                           link(request_delay=DELAY), manifests[2], DELAY, "0.50", system)
    return text


def main():
    """The Wine rows of the poor network, run inside a Wine session
    (tests/wine/session): the rows on standard output, progress on standard
    error."""
    parser = argparse.ArgumentParser(description=main.__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True, help="the plain updater")
    parser.add_argument("--signed-updater", required=True)
    parser.add_argument("--window-driver", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--manifests", required=True, help="the folder of N.plain.ini and"
                        " N.signed.ini, N the release's place in --releases from 0")
    parser.add_argument("--releases", required=True, help="label=name,name;label=name...")
    parser.add_argument("--port", type=int, required=True, help="the proxy's port")
    parser.add_argument("--upstream-port", type=int, required=True, help="nginx's port")
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    releases = [(label, names.split(",")) for label, names in
                (release.split("=", 1) for release in args.releases.split(";"))]
    manifests = []
    for number in range(len(releases)):
        texts = []
        for kind in ("plain", "signed"):
            with open(os.path.join(args.manifests, f"{number}.{kind}.ini"), "rb") as f:
                texts.append(f.read())
        manifests.append(tuple(texts))
    work = tempfile.mkdtemp(prefix="update-bench-wine.", dir=os.environ.get("TMPDIR", "/tmp"))
    data_home = os.environ.get("XDG_DATA_HOME", os.path.join(work, "data"))
    benches = [Bench(WineWindow(WINE64, args.window_driver, updater), updater, args.release,
                     None, os.path.join(work, folder), data_home)
               for updater, folder in ((args.signed_updater, "signed"), (args.updater, "plain"))]
    try:
        sys.stdout.write(poor_network_rows(*benches, releases, manifests, args.runs, args.port,
                                           args.upstream_port, "Wine"))
    except Failure as failure:
        print(f"the Wine rows failed: {failure}", file=sys.stderr)
        return 1
    finally:
        for bench in benches:
            bench.clean()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
