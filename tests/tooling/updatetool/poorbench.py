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

import os
import shutil
from statistics import median

from .poornet import PoorNetwork
from .realbench import alternate, mib, ms, row, spread
from .waiting import check

# The runs of one install through cuts, at most; the row says how many it took.
MOST_RUNS = 5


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


def cut_rows(signing, names, label, runs, cut, uncut, manifest, goals):
    """Runs to install, bytes sent ÷ the release's size, and time ÷ the
    uncut download's, of `signing` (a Bench) over the release `names`
    published with `manifest` (bytes), through the Link `cut` and the Link
    `uncut`; `runs` alternated pairs, no warm-up (the link, not the disk, is
    the bottleneck); the rows' text. `goals` names the rows' three goals."""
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
    cut_time = median([f["download"] for f in cut_results])
    uncut_time = median([f["download"] for f in uncut_results])
    note = f"median of {runs}"
    text = row(f"poor network, {label} cut, runs to install", runs_text(worst_runs), runs_text(1),
               worst_runs, f"goal {goals[0]}; worst of {runs}; {traffic(cut_results[0])}")
    text += row(f"poor network, {label} cut, bytes sent vs release", mib(sent / (1 << 20)),
                mib(size / (1 << 20)), sent / size,
                f"goal {goals[1]}; {note}; the proxy's bytes to the client, heads and the"
                f" manifest included: {sent - size:+,} bytes (uncut"
                f" {median([f['bytes'] for f in uncut_results]) - size:+,})")
    text += row(f"poor network, {label} cut vs uncut, time", ms(cut_time), ms(uncut_time),
                cut_time / uncut_time,
                f"goal {goals[2]}; {note}; pairs"
                f" {spread([f['download'] for f in cut_results], [f['download'] for f in uncut_results])};"
                " download phase, click to the announcement less the first box, over all runs")
    return text


def changed_row(signing, names, changed, label, runs, link, manifest, goal):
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
    return row(f"poor network, {label}, {len(changed)} changed, bytes vs changed",
               mib(sent / (1 << 20)), mib(changed_size / (1 << 20)), sent / changed_size,
               f"goal {goal}; median of {runs}; the proxy's bytes to the client:"
               f" {sent - changed_size:+,} bytes;"
               f" files asked for: {', '.join(fetched)}; {traffic(results[0])}")


def round_trip_row(signing, plain, names, label, runs, link, manifests, delay, goal):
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
    return row(f"poor network, {label} at {ms(delay)} a request, after vs today",
               ms(after_time), ms(today_time), after_time / today_time,
               f"goal {goal}; median of {runs}; time ÷ ({ms(delay)} × files): after"
               f" {after_time / floor:.2f}, today {today_time / floor:.2f}; after:"
               f" {traffic(after[0])}; today: {traffic(today[0])}")
