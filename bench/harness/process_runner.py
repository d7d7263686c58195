"""Runs one command as its own process and measures its wall-clock time, from the start of the
process to its exit, on one core when asked. A run that outlives its time limit is ended (its
whole process group) and reported as timed out."""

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


def start(argv, cwd, stdout, stderr, core=None):
    """Starts argv in a session of its own; on core alone when one is named."""
    pin = None
    if core is not None:
        def pin():
            os.sched_setaffinity(0, {core})
    process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                               stderr=stderr, start_new_session=True, preexec_fn=pin)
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


def run_timed(argv, cwd, timeout, core=None):
    started = time.perf_counter()
    process = start(argv, cwd, subprocess.PIPE, subprocess.STDOUT, core)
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
