"""The private memory of one run of a command: a run of its own, whose /proc/PID/smaps_rollup is
read over and over while it runs, keeping the largest Anonymous figure (KiB). Anonymous pages are
what the program allocated and touched, its own memory; the pages of a file it maps are the page
cache, shared and clean, and count in its resident set but not here. The sampler runs on a core
of its own, beside the program, and takes a sample every few tens of microseconds, so a peak that
lasts less than that can be missed: the figure is a lower bound of the true peak, close to it for
memory held from the open of the store on, which is where a command's memory lies. Linux only;
None where /proc cannot tell."""

import os
import shutil
import subprocess
import time

import process_runner

_FIELD = b"\nAnonymous:"


def _anonymous_kib(text):
    at = text.find(_FIELD)
    if at < 0:
        return None
    fields = text[at + len(_FIELD):].split(None, 2)
    return int(fields[0]) if fields and fields[0].isdigit() else None


def peak_kib(argv, cwd, timeout):
    """(peak KiB, samples) of a run of argv; (None, 0) when no sample could be taken, None for
    the peak when the run outlived timeout."""
    found = argv[0] if os.sep in argv[0] else shutil.which(argv[0])
    program = os.path.realpath(found) if found else None
    process = process_runner.start(argv, cwd, subprocess.DEVNULL, subprocess.DEVNULL)
    rollup = "/proc/%d/smaps_rollup" % process.pid
    exe = "/proc/%d/exe" % process.pid
    peak, samples, started = None, 0, False
    deadline = time.monotonic() + timeout
    try:
        while process.poll() is None:
            if time.monotonic() > deadline:
                process_runner.end_group(process)
                process.wait()
                return None, samples
            try:
                # Until the program is running, the child is still a copy of the harness.
                if not started:
                    target = os.readlink(exe)
                    started = program is None or target == program
                    if not started:
                        continue
                with open(rollup, "rb") as f:
                    kib = _anonymous_kib(f.read())
            except OSError:
                continue
            if kib is not None:
                samples += 1
                peak = kib if peak is None else max(peak, kib)
        process.wait()
    finally:
        process_runner.finished(process)
    return peak, samples
