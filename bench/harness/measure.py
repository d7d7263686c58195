"""Measures one command on one contender: a warm-up run that is checked and not counted, then the
timed runs (median quoted), then one separate counting run under strace and GNU time. Every run
starts from fresh copies of the files. A run that times out ends the measurement there."""

import statistics
from dataclasses import dataclass, field
from typing import Optional

import process_runner
import syscall_counter


@dataclass
class Measurement:
    engine: str
    command: str
    size: int
    seconds: list = field(default_factory=list)
    problem: Optional[str] = None
    timed_out: bool = False
    counts: Optional[syscall_counter.Counts] = None

    @property
    def median(self):
        return statistics.median(self.seconds) if self.seconds else None


def measure(engine, case, files, run_dir, runs, timeout, count_timeout):
    result = Measurement(engine.name, case.command, case.size)
    argv = engine.argv(case)
    engine.prepare(case, files, run_dir)
    warm_up = process_runner.run_timed(argv, run_dir, timeout)
    if warm_up.timed_out:
        result.timed_out = True
        return result
    result.problem = engine.check(case, warm_up, run_dir)
    if result.problem:
        return result
    for _ in range(runs):
        engine.prepare(case, files, run_dir)
        outcome = process_runner.run_timed(argv, run_dir, timeout)
        if outcome.timed_out:
            result.timed_out = True
            return result
        if outcome.status != warm_up.status:
            result.problem = "a timed run ended with status %d" % outcome.status
            return result
        result.seconds.append(outcome.seconds)
    engine.prepare(case, files, run_dir)
    try:
        counts = syscall_counter.count(argv, run_dir, count_timeout)
    except syscall_counter.CountingError as error:
        result.problem = str(error)
        return result
    if counts.timed_out:
        result.timed_out = True
    else:
        result.counts = counts
    return result
