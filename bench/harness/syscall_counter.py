"""The counting run of a command: strace counts its flushes and the bytes it reads and writes on
the files of its working directory, and GNU time reports its peak resident memory. Kept apart from
the timed runs, since tracing slows every system call."""

import os
import subprocess
import tempfile
import threading
from dataclasses import dataclass

import process_runner

FLUSH_CALLS = ("fsync", "fdatasync", "sync_file_range", "syncfs", "sync", "msync")
READ_CALLS = ("read", "pread64", "readv", "preadv", "preadv2")
WRITE_CALLS = ("write", "pwrite64", "writev", "pwritev", "pwritev2")
# A file mapped for reading only is read by looking at it: the length mapped counts as read.
# Shared memory mapped for writing too (sqlite3's WAL index) is no read.
MAP_CALLS = ("mmap",)


@dataclass
class Counts:
    flushes: int = 0
    bytes_read: int = 0
    bytes_written: int = 0
    peak_kib: int = 0
    timed_out: bool = False
    calls_seen: int = 0


class CountingError(Exception):
    pass


def _tally(counts, line, directory):
    """Adds one strace line ("PID name(fd</path>, ...) = result") to counts. strace pads the pid
    to a width of its own ("1234  fsync(..."), so the pid ends at the first run of blanks."""
    fields = line.split(None, 1)
    if len(fields) < 2 or not fields[0].isdigit():
        return
    name, paren, rest = fields[1].partition("(")
    if not paren:
        return
    counts.calls_seen += 1
    if name in FLUSH_CALLS:
        counts.flushes += 1
        return
    if name in MAP_CALLS:
        # mmap(addr, length, prot, flags, fd</path>, offset): only mappings of the run's files.
        args = rest.split(", ")
        if len(args) >= 5 and args[2] == "PROT_READ" and "<" in args[4] \
                and args[4].split("<", 1)[1].startswith(directory) and args[1].isdigit() \
                and " = 0x" in rest:
            counts.bytes_read += int(args[1])
        return
    reading = name in READ_CALLS
    if not reading and name not in WRITE_CALLS:
        return
    start = rest.find("<")
    end = rest.find(">", start)
    if start < 0 or end < 0 or not rest[start + 1:end].startswith(directory):
        return
    result = rest.rpartition(") = ")[2].split(" ", 1)[0]
    if not result.isdigit():
        return
    if reading:
        counts.bytes_read += int(result)
    else:
        counts.bytes_written += int(result)


def count(argv, cwd, timeout, strace="strace", gnu_time="/usr/bin/time"):
    directory = os.path.realpath(cwd) + os.sep
    counts = Counts()
    with tempfile.TemporaryDirectory() as scratch:
        peak_file = os.path.join(scratch, "peak")
        # --seccomp-bpf stops the program only at the calls traced, not at every call.
        traced = [strace, "-f", "--seccomp-bpf", "-qq", "-y", "-s", "0", "-e", "signal=none",
                  "-e", "trace=" + ",".join(FLUSH_CALLS + READ_CALLS + WRITE_CALLS + MAP_CALLS),
                  "-o", "/dev/stderr", gnu_time, "-f", "%M", "-o", peak_file, *argv]
        process = process_runner.start(traced, cwd, subprocess.DEVNULL, subprocess.PIPE)
        expired = threading.Event()

        def expire():
            expired.set()
            process_runner.end_group(process)

        watchdog = threading.Timer(timeout, expire)
        watchdog.start()
        try:
            for raw in process.stderr:
                _tally(counts, raw.decode("latin-1").rstrip(), directory)
            process.wait()
        finally:
            watchdog.cancel()
            process_runner.finished(process)
        if expired.is_set():
            counts.timed_out = True
            return counts
        with open(peak_file) as peak:
            lines = peak.read().split()
        counts.peak_kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    # Every program reads its libraries: a trace without a single call was not understood, and
    # its zeros would be wrong.
    if counts.calls_seen == 0:
        raise CountingError("strace reported no call of %s" % argv[0])
    return counts
