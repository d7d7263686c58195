"""Runs one command as its own process and measures its wall-clock time, from the start of the
process to its exit. A run that outlives its time limit is ended (its whole process group) and
reported as timed out."""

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


def end_group(process):
    """Ends a process started in its own session, with everything it started."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_timed(argv, cwd, timeout):
    started = time.perf_counter()
    process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        end_group(process)
        process.communicate()
        return Outcome(time.perf_counter() - started, -1, "", timed_out=True)
    seconds = time.perf_counter() - started
    return Outcome(seconds, process.returncode, out.decode("latin-1"))
