"""Stores as a machine's years leave them. A record's id is the millisecond tick since boot plus
a counter, so after every reboot new ids start near 0 again, below every older one, and the
compaction (which sorts by id) puts new entries at the front of the chain. A store that lived
through several boots also has holes where DELs freed records, and index blocks that a later
write cut from such a hole, so that they lie in the file before blocks ahead of them in the
chain.

Here are the ids of five earlier boots, each boot a range of its own and the latest one lowest,
all far above the tick of the machine now, so that every id the tool makes during the benchmark
sorts before every stored one; the dump text of a store of those ids (the "boots" kind, loaded by
tarvenix-inspect load); and the history that bench/ager replays through the store's own code for
the "aged" kind: the same boots, with entries added in runs and deleted a boot later, their space
then reused by the next boot's records and blocks, and the last boot's passing entries deleted at
the end, which leaves about a tenth of the record space free."""

import random
import time

import dump_text
import entries

FREE_ID = 0xFFFFFFFF
BOOTS = 5
# Between the tick now and the lowest stored id: a day and more of benchmarking.
MARGIN = 10 ** 8
# Each boot's range of ticks: about four and a half days, or less where the 32-bit tick lacks room.
BOOT_SPAN = 4 * 10 ** 8
MIN_BOOT_SPAN = 10 ** 6
# Entries added and deleted again in each boot, per entry that stays; the last boot's are the
# holes left at the end (about a tenth of the record space with the fragments of earlier ones).
PASSING_SHARE = 0.85
LAST_PASSING_SHARE = 0.4
# Passing entries come in runs (a package of services installed and removed together).
RUN_LENGTHS = (1, 2, 3, 4, 5)
# Steps of the history between two opens of the store (two runs of the tool).
STEPS_PER_OPEN = 1000


class TickTooLate(Exception):
    pass


def current_tick(uptime_file="/proc/uptime"):
    """The tick of the machine now: milliseconds since boot, mod 2^32. The time since boot counts
    suspended time too, so the tool's tick (the monotonic clock) is never above it."""
    with open(uptime_file) as uptime:
        seconds = float(uptime.read().split()[0])
    return int(seconds * 1000) % 2 ** 32


def tool_tick():
    """The tick exactly as the tool reads it on this machine: the monotonic clock in
    milliseconds, mod 2^32."""
    return int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000) % 2 ** 32


class Boots:
    """The id ranges of the earlier boots: boot 0, the latest, lowest, from tick + MARGIN up."""

    def __init__(self, tick, boots=BOOTS):
        base = tick + MARGIN
        span = min(BOOT_SPAN, (FREE_ID - base) // boots)
        if span < MIN_BOOT_SPAN:
            raise TickTooLate("the tick %d leaves no room for %d boots below 2^32" % (tick, boots))
        self.starts = [base + boot * span for boot in range(boots)]
        self.span = span

    def ids(self, boot, count, rng):
        """count ids rising through boot's range, at uneven steps as a clock gives them."""
        step = self.span // (count + 1)
        start = self.starts[boot]
        return [start + n * step + rng.randrange(max(1, step // 2)) for n in range(count)]


def _groups(store):
    """The store's entries by boot: boot 0, the latest and lowest, holds the first fifth, so that
    the chain's order (by id) is the list's order."""
    count = len(store)
    return [store[boot * count // BOOTS:(boot + 1) * count // BOOTS] for boot in range(BOOTS)]


def _timeline(kept, passing, rng):
    """One boot's additions in the order they happened: the kept entries in their order, with the
    passing ones in runs between them. Items are (entry, passes)."""
    runs = []
    left = list(passing)
    while left:
        length = min(len(left), rng.choice(RUN_LENGTHS))
        runs.append(left[:length])
        left = left[length:]
    places = sorted(rng.randrange(len(kept) + 1) for _ in runs)
    timeline = []
    position = 0
    for run, place in zip(runs, places):
        timeline += [(entry, False) for entry in kept[position:place]]
        timeline += [(entry, True) for entry in run]
        position = place
    timeline += [(entry, False) for entry in kept[position:]]
    return timeline


def _boot_timelines(store, tick, passing_share, last_passing_share, seed):
    """Per boot, oldest first: [(id, entry, passes)] in time order."""
    rng = random.Random("aging:%d:%d" % (len(store), seed))
    boots = Boots(tick)
    groups = _groups(store)
    shares = [last_passing_share] + [passing_share] * (BOOTS - 1)
    counts = [int(round(len(group) * share)) for group, share in zip(groups, shares)]
    passing = entries.passing_entries(sum(counts), seed)
    made = []
    used = 0
    for boot in range(BOOTS):
        line = _timeline(groups[boot], passing[used:used + counts[boot]], rng)
        used += counts[boot]
        ids = boots.ids(boot, len(line), rng)
        made.append([(record_id, entry, passes) for record_id, (entry, passes) in zip(ids, line)])
    return list(reversed(made))


def boots_dump(store, tick, seed=1):
    """The dump text of store under ids of five earlier boots, its records in the order they were
    added (oldest boot first), and the lowest id in it. The store load makes from it is compact
    once the tool's next open has sorted its entries by id."""
    lines = []
    for timeline in _boot_timelines(store, tick, 0.0, 0.0, seed):
        lines += [(record_id, entry) for record_id, entry, _ in timeline]
    header = "TARVENIX-DUMP 1 entries-per-block %d records %d\n" % (20, len(lines))
    return header + "".join(dump_text.record_line(record_id, dump_text.service_entry(entry))
                            for record_id, entry in lines), min(i for i, _ in lines)


def aged_plan(store, tick, seed=1, passing_share=PASSING_SHARE,
              last_passing_share=LAST_PASSING_SHARE, steps_per_open=STEPS_PER_OPEN):
    """The history of an aged store for bench/ager (its plan format), and the lowest id in it:
    each boot opens the store anew, deletes the passing entries of the boot before (in no
    particular order), then adds its own entries, the store reopened every steps_per_open steps;
    at the end the last boot's passing entries are deleted."""
    rng = random.Random("aged-plan:%d:%d" % (len(store), seed))
    steps = []
    pending = []
    lowest = FREE_ID
    for timeline in _boot_timelines(store, tick, passing_share, last_passing_share, seed):
        steps.append("R\n")
        rng.shuffle(pending)
        for count, record_id in enumerate(pending, start=1):
            steps.append("D 0x%08X\n" % record_id)
            if count % steps_per_open == 0:
                steps.append("R\n")
        # Two runs of the tool: the first merges the holes' touching extents, the second releases
        # the blocks their emptied slots made surplus.
        steps += ["R\n", "R\n"]
        pending = []
        for count, (record_id, entry, passes) in enumerate(timeline, start=1):
            steps.append("U 0x%08X %s\n" % (record_id,
                                             dump_text.service_entry(entry).hex().upper()))
            lowest = min(lowest, record_id)
            if passes:
                pending.append(record_id)
            if count % steps_per_open == 0:
                steps.append("R\n")
    steps.append("R\n")
    rng.shuffle(pending)
    steps += ["D 0x%08X\n" % record_id for record_id in pending]
    return "".join(steps), lowest
