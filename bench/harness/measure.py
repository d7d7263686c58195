"""Measures one command on every contender: a warm-up run of each that is checked and not counted,
then the timed runs in turns, each round on one core (median quoted), then one separate counting
run of each under strace and GNU time, and when asked one more under callgrind for the
instructions executed. Every run starts from fresh copies of the files, and what each run left is
looked at afterwards (outside its time) by the contender's verify. A run that times out ends that
contender's measurement there."""

import statistics
from dataclasses import dataclass, field
from typing import Optional

import instruction_counter
import private_memory
import process_runner
import syscall_counter


@dataclass
class Measurement:
    engine: str
    command: str
    size: int
    kind: str = ""
    seconds: list = field(default_factory=list)
    problem: Optional[str] = None
    timed_out: bool = False
    counts: Optional[syscall_counter.Counts] = None
    instructions: Optional[int] = None
    # The largest private (anonymous) memory sampled in a run of its own, KiB (private_memory).
    private_kib: Optional[int] = None

    @property
    def median(self):
        return statistics.median(self.seconds) if self.seconds else None


# The cores the timed rounds run on, one after the other; the next round takes the next core.
_cores = process_runner.usable_cores()
_round = 0


def _next_core():
    global _round
    core = _cores[_round % len(_cores)]
    _round += 1
    return core


def measure_case(engines, case, files, run_dir, runs, timeout, count_timeout,
                 instructions=False, kind=""):
    """Measures case on every engine, their timed runs taken in turns (one run of each engine, then
    the next round) so that a machine that gets faster or slower meanwhile weighs on all alike.
    Every run of a round runs on the same core, and each round on the next one: on a machine
    shared with other work some cores are busier than others for minutes at a time, and this
    puts all engines on each of them alike. With instructions, the native engines' instructions
    are counted too. Returns a Measurement for each engine, in order."""
    results = [Measurement(engine.name, case.command, case.size, kind=kind) for engine in engines]
    warm_ups = []
    with process_runner.on_core(_next_core()):
        for engine, result in zip(engines, results):
            engine.prepare(case, files, run_dir)
            warm_up = process_runner.run_timed(engine.argv(case, files), run_dir, timeout)
            warm_ups.append(warm_up)
            if warm_up.timed_out:
                result.timed_out = True
            else:
                result.problem = (engine.check(case, warm_up, run_dir) or
                                  engine.verify(case, files, run_dir))
    for _ in range(runs):
        with process_runner.on_core(_next_core()):
            for engine, result, warm_up in zip(engines, results, warm_ups):
                if result.timed_out or result.problem:
                    continue
                engine.prepare(case, files, run_dir)
                outcome = process_runner.run_timed(engine.argv(case, files), run_dir, timeout)
                if outcome.timed_out:
                    result.timed_out = True
                elif outcome.status != warm_up.status:
                    result.problem = "a timed run ended with status %d" % outcome.status
                else:
                    result.seconds.append(outcome.seconds)
                    result.problem = engine.verify(case, files, run_dir)
    for engine, result in zip(engines, results):
        if result.timed_out or result.problem:
            continue
        engine.prepare(case, files, run_dir)
        try:
            counts = syscall_counter.count(engine.argv(case, files), run_dir, count_timeout)
        except syscall_counter.CountingError as error:
            result.problem = str(error)
            continue
        if counts.timed_out:
            result.timed_out = True
        else:
            result.counts = counts
            result.problem = engine.verify(case, files, run_dir)
    # Not on the round's core: the sampler runs beside the program, not in its way.
    for engine, result in zip(engines, results):
        if result.timed_out or result.problem or not engine.native:
            continue
        engine.prepare(case, files, run_dir)
        result.private_kib, _ = private_memory.peak_kib(engine.argv(case, files), run_dir,
                                                        count_timeout)
    if instructions:
        for engine, result in zip(engines, results):
            if result.timed_out or result.problem or not engine.native:
                continue
            engine.prepare(case, files, run_dir)
            try:
                result.instructions = instruction_counter.count(engine.argv(case, files), run_dir,
                                                                count_timeout)
            except (OSError, ValueError) as error:
                result.problem = str(error)
    return results
