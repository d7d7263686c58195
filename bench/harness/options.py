"""The benchmark's command line."""

import argparse
import os

import cases
import fixtures

HARNESS_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(os.path.dirname(HARNESS_DIR))


def _sizes(text):
    sizes = sorted({int(part) for part in text.split(",") if part.strip()})
    if not sizes or sizes[0] < 2:
        raise argparse.ArgumentTypeError("sizes are entry counts of at least 2")
    return sizes


def _commands(text):
    chosen = [part.strip() for part in text.split(",") if part.strip()]
    unknown = [c for c in chosen if c not in cases.COMMANDS]
    if unknown:
        raise argparse.ArgumentTypeError("unknown commands %s; choose from %s" % (
            ", ".join(unknown), ", ".join(cases.COMMANDS)))
    return chosen


def _kinds(text):
    chosen = [part.strip() for part in text.split(",") if part.strip()]
    unknown = [k for k in chosen if k not in fixtures.KINDS]
    if not chosen or unknown:
        raise argparse.ArgumentTypeError("unknown kinds %s; choose from %s" % (
            ", ".join(unknown), ", ".join(fixtures.KINDS)))
    return [k for k in fixtures.KINDS if k in chosen]


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="bench/run.sh",
        description="Times each TARVENIX command against sqlite3 at several store sizes.")
    parser.add_argument("--sizes", type=_sizes, default=[10, 1000, 10000],
                        help="store sizes in entries, comma-separated (default 10,1000,10000)")
    parser.add_argument("--runs", type=int, default=5,
                        help="timed runs per command after the warm-up (default 5)")
    parser.add_argument("--timeout", type=float, default=900.0,
                        help="seconds after which one run is ended and reported as timed out "
                             "(default 900)")
    parser.add_argument("--count-timeout", type=float, default=None,
                        help="the same for the counting run under strace, which is much slower "
                             "(default: --timeout)")
    parser.add_argument("--out", default=os.path.join(REPO_DIR, "bench"),
                        help="directory for results.md and results.png (default bench/)")
    parser.add_argument("--cache", default=os.path.join(REPO_DIR, "build", "bench-cache"),
                        help="directory of the cached stores and of the run directory "
                             "(default build/bench-cache; keep it on a disk, not tmpfs)")
    parser.add_argument("--tool", default=os.path.join(REPO_DIR, "build", "bench-tool",
                                                       "tarvenix"),
                        help="the tarvenix program measured")
    parser.add_argument("--inspect", default=None,
                        help="the tarvenix-inspect program that makes the seed stores "
                             "(default: the one beside --tool)")
    parser.add_argument("--sqlite3", default="sqlite3", help="the sqlite3 program compared")
    parser.add_argument("--floor", default=os.path.join(REPO_DIR, "build", "bench-tool", "floor"),
                        help="the floor program of the single-entry commands (bench/floor)")
    parser.add_argument("--floor-merge", default=os.path.join(REPO_DIR, "build", "bench-tool",
                                                              "floor-merge"),
                        help="the floor program of MERGE (bench/floor)")
    parser.add_argument("--ager", default=os.path.join(REPO_DIR, "build", "bench-ager",
                                                       "store-ager"),
                        help="the program that makes the aged stores (bench/ager; bench/run.sh "
                             "builds it)")
    parser.add_argument("--sqlite-static", default=os.path.join(REPO_DIR, "build", "bench-tool",
                                                                "sqlite-static"),
                        help="the static program on sqlite3's engine (bench/run.sh builds it)")
    parser.add_argument("--windows", action="store_true",
                        help="also measure the Windows build under Wine")
    parser.add_argument("--windows-tool", default=os.path.join(REPO_DIR, "build", "bench-windows",
                                                               "tarvenix.exe"),
                        help="the Windows tarvenix.exe measured with --windows; its build tree "
                             "holds the wine-run and wine-session wrappers")
    parser.add_argument("--instructions", action="store_true",
                        help="also count each native run's instructions under callgrind")
    parser.add_argument("--commands", type=_commands, default=list(cases.COMMANDS),
                        help="only these commands, comma-separated")
    parser.add_argument("--kinds", type=_kinds, default=list(fixtures.KINDS),
                        help="only these kinds of store, comma-separated (default %s)" %
                             ",".join(fixtures.KINDS))
    parser.add_argument("--rebuild", action="store_true",
                        help="build the cached stores and databases anew")
    options = parser.parse_args(argv)
    if options.runs < 1:
        parser.error("--runs must be at least 1")
    if options.count_timeout is None:
        options.count_timeout = options.timeout
    return options
