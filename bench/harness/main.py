"""The benchmark run: builds or finds the cached stores, measures every command at every size and
on every kind of store (made in one sitting, of earlier boots, aged) on the tool and its floors,
and on sqlite3's shell in both journal modes and its engine in a static program (the database
does not age, but runs with every kind, beside the tool's runs), and on the Windows build under
Wine with --windows; then writes results.md and results.png. Exits 1 when a run did not do what
its command should."""

import os
import shutil
import signal
import subprocess
import sys

import cases
import engines as contenders
import fixtures
import machine_info
import measure
import options as command_line
import plot
import process_runner
import report
import store_layout


def log(text):
    print(text, flush=True)


def _line(m, timeout):
    if m.problem:
        return "FAILED: " + m.problem
    if m.median is None:
        return "timed out after %g s" % timeout
    counted = m.counts
    extra = ("; %d flushes, %s B read, %s B written, %s KiB peak" % (
        counted.flushes, "{:,}".format(counted.bytes_read), "{:,}".format(counted.bytes_written),
        "{:,}".format(counted.peak_kib)) if counted else "; counting run timed out")
    if m.private_kib is not None:
        extra += "; {:,} KiB private".format(m.private_kib)
    if m.instructions is not None:
        extra += "; {:,} instructions".format(m.instructions)
    return "%.3f ms median of %d%s" % (m.median * 1000, len(m.seconds), extra)


class WineSession:
    """The persistent Wine server that every Windows run shares, so that no run pays for starting
    one: started (and warmed up) before the measurements, ended after them."""

    def __init__(self, windows_tool):
        self.script = os.path.join(os.path.dirname(windows_tool), "wine-session")
        self.tool = windows_tool
        self.started = False

    def start(self):
        # The server needs the prefix to exist: the first program run in a new prefix makes it.
        prefix = os.path.join(os.path.dirname(self.tool), "wineprefix")
        if not os.path.isdir(prefix):
            subprocess.run([os.path.join(os.path.dirname(self.tool), "wine-run"), self.tool],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix))
        # The tool without arguments prints its usage and ends with status 1.
        done = subprocess.run([self.script, "start", self.tool, "1"])
        self.started = done.returncode == 0
        return self.started

    def stop(self):
        if self.started:
            subprocess.run([self.script, "stop"])
            self.started = False


_wine = None


def _interrupted(number, frame):
    process_runner.end_all()
    if _wine:
        _wine.stop()
    sys.exit(128 + number)


def main(argv):
    global _wine
    opts = command_line.parse(argv)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _interrupted)
    tool = os.path.abspath(opts.tool)
    if not os.access(tool, os.X_OK):
        log("no tarvenix program at %s (bench/run.sh builds it)" % tool)
        return 2
    inspect = os.path.abspath(opts.inspect or os.path.join(os.path.dirname(tool),
                                                           "tarvenix-inspect"))
    if not os.access(inspect, os.X_OK):
        log("no tarvenix-inspect program at %s (bench/run.sh builds it)" % inspect)
        return 2
    sqlite3 = shutil.which(opts.sqlite3) or opts.sqlite3
    static = os.path.abspath(opts.sqlite_static)
    if not os.access(static, os.X_OK):
        log("no static sqlite3 program at %s (bench/run.sh builds it)" % static)
        return 2
    floor = os.path.abspath(opts.floor)
    floor_merge = os.path.abspath(opts.floor_merge)
    ager = os.path.abspath(opts.ager)
    for program, what in ((floor, "floor"), (floor_merge, "MERGE floor"), (ager, "store-ager")):
        if not os.access(program, os.X_OK):
            log("no %s program at %s (bench/run.sh builds it)" % (what, program))
            return 2
    windows_tool = os.path.abspath(opts.windows_tool) if opts.windows else None
    wine_run = windows_tool and os.path.join(os.path.dirname(windows_tool), "wine-run")
    if windows_tool and not (os.path.isfile(windows_tool) and os.access(wine_run, os.X_OK)):
        log("no Windows build with its wine-run at %s (bench/run.sh --windows builds it)" %
            windows_tool)
        return 2
    os.makedirs(opts.cache, exist_ok=True)
    os.makedirs(opts.out, exist_ok=True)
    run_dir = os.path.join(os.path.abspath(opts.cache), "run")

    machine = machine_info.describe(opts.cache, command_line.REPO_DIR, tool, sqlite3,
                                    windows_tool)
    log("benchmark on %s cores; sizes %s; %d runs each" % (
        machine["cores"], ",".join(map(str, opts.sizes)), opts.runs))
    try:
        files = fixtures.ensure(opts.cache, opts.sizes, opts.kinds,
                                (tool, inspect, ager, sqlite3), opts.rebuild, log)
    except fixtures.FixtureError as error:
        log("cannot build the benchmark stores: %s" % error)
        return 1

    programs = contenders.all_engines(tool, sqlite3, static, floor, floor_merge, windows_tool,
                                      wine_run)
    if windows_tool:
        _wine = WineSession(windows_tool)
        if not _wine.start():
            log("the Wine server for %s did not start" % windows_tool)
            return 1
    results = {}
    try:
        for size in opts.sizes:
            for kind in opts.kinds:
                for case in cases.cases(size, contenders.SOURCE_STORE,
                                        contenders.SOURCE_DATABASE):
                    if case.command not in opts.commands:
                        continue
                    # sqlite3's database does not age, but it runs again with every kind, in
                    # the same rounds as the tool: measured once, it would be compared with runs
                    # made minutes apart on a machine whose load moves meanwhile.
                    here = [p for p in programs if p.applies(case)]
                    measured = measure.measure_case(here, case, files[size][kind], run_dir,
                                                    opts.runs, opts.timeout, opts.count_timeout,
                                                    opts.instructions, kind)
                    for program, m in zip(here, measured):
                        results[(program.name, kind, case.command, size)] = m
                        log("%7d  %-7s  %-18s %-23s %s" % (size, kind, case.command,
                                                           program.name, _line(m, opts.timeout)))
    finally:
        if _wine:
            _wine.stop()
    shutil.rmtree(run_dir, ignore_errors=True)

    names = [p.name for p in programs]
    shapes = {kind: {size: store_layout.read(files[size][kind][("tool", "store")]).describe()
                     for size in opts.sizes} for kind in opts.kinds}
    markdown = os.path.join(opts.out, "results.md")
    with open(markdown, "w") as out:
        out.write(report.render(results, names, opts.sizes, opts.kinds, machine, opts.runs,
                                opts.timeout, opts.count_timeout, opts.instructions, shapes))
    png = plot.draw(results, names, opts.sizes, opts.kinds, opts.out)
    log("wrote %s and %s" % (markdown, png))
    return 1 if any(m.problem for m in results.values()) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
