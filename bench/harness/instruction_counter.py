"""The instructions one run of a command executes, counted by valgrind's callgrind tool (its
"Collected" total of executed instructions), in a run of its own: callgrind runs the program many
times slower, so nothing else is taken from that run. Used for the growth of a command's work
with the store size, where the machine's own counters cannot be read."""

import re
import subprocess

import process_runner

_COLLECTED = re.compile(r"^==\d+== Collected : (\d+)", re.MULTILINE)


def count(argv, cwd, timeout, valgrind="valgrind"):
    """The executed instructions, None when the run outlived timeout; raises OSError or
    ValueError when valgrind did not run or said nothing understood."""
    traced = [valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv]
    process = process_runner.start(traced, cwd, subprocess.DEVNULL, subprocess.PIPE)
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process_runner.end_group(process)
        process.communicate()
        return None
    finally:
        process_runner.finished(process)
    found = _COLLECTED.search(err.decode("latin-1"))
    if not found:
        raise ValueError("callgrind reported no total for %s" % argv[0])
    return int(found.group(1))
