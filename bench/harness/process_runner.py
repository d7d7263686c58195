"""Runs one command as its own process and measures its wall-clock time, from the start of the
process to its exit, on one core when asked. A run that outlives its time limit is ended (its
whole process group) and reported as timed out."""

import contextlib
import os
import signal
import subprocess
import time
from dataclasses import dataclass


@dataclass
class Outcome:
    seconds: float
    status: int
    stdout: str
    timed_out: bool = False


# Every process group started and not yet waited for, so that an interrupted benchmark can end
# them (each runs in a session of its own and would outlive the harness).
_running = set()


def start(argv, cwd, stdout, stderr):
    process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                               stderr=stderr, start_new_session=True)
    _running.add(process)
    return process


def finished(process):
    _running.discard(process)


def end_group(process):
    """Ends a process started in its own session, with everything it started."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def end_all():
    for process in list(_running):
        end_group(process)


def usable_cores():
    """The cores this process may run on, in order; [None] where that cannot be told or set."""
    if not hasattr(os, "sched_getaffinity") or not hasattr(os, "sched_setaffinity"):
        return [None]
    return sorted(os.sched_getaffinity(0)) or [None]


@contextlib.contextmanager
def on_core(core):
    """Runs the harness, and so every process it starts meanwhile, on core alone (None: where it
    ran). The harness moves itself rather than each child: a child set on a core of its own
    would have to be started by a copy of the harness's whole process (a fork for the setting)
    instead of the spawn that costs nothing, and every run would pay for that copy."""
    if core is None:
        yield
        return
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {core})
    try:
        yield
    finally:
        os.sched_setaffinity(0, before)


def run_timed(argv, cwd, timeout):
    started = time.perf_counter()
    process = start(argv, cwd, subprocess.PIPE, subprocess.STDOUT)
    try:
        out, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        end_group(process)
        process.communicate()
        return Outcome(time.perf_counter() - started, -1, "", timed_out=True)
    finally:
        finished(process)
    seconds = time.perf_counter() - started
    return Outcome(seconds, process.returncode, out.decode("latin-1"))
