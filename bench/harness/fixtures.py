"""The stores and databases each benchmark size needs, built once and cached, for three kinds of
store (aging.py says why the last two matter):

- sitting: made in one sitting, as every benchmark store used to be: tarvenix-inspect load turns
  a dump text of the entries into a seed store and the tool's MERGE copies it into a new, empty
  svcmgr.ini, so the ids grow with the clock and every entry the tool adds now sorts last;
- boots: the same entries under ids of five earlier boots, all far above the machine's tick, as
  tarvenix-inspect load writes them in the order they were added, compacted by a run of the
  tool: every id the tool makes now sorts before every stored one;
- aged: the same boots with years of DELs behind them, replayed by bench/ager (store-ager)
  through the store's own code: about a tenth of the record space in holes, and about a quarter
  of the index blocks cut from holes, out of chain order.

Per kind: the main store of n entries, the store as the tool's DEL of its middle entry left it,
the store as the tool's ADD of a new entry left it, and for each MERGE source the tool's merge of
a copy of the main store with the patch of it that the MERGE floor applies. Shared by the kinds:
the MERGE sources of n and of n/10 entries (half of their names shared with the main store,
spread over it; made in one sitting, since a source's ids only give the order in which the merge
takes its entries, which is the list's in every kind), and the sqlite3 databases in each journal
mode (a database does not age); the database left by the DEL or the ADD had the same statement
run on it.

Every main store and source is checked when it is made: tarvenix-inspect check finds it sound,
a run of the tool without arguments (which compacts the store at open) leaves it byte for byte as
it was, and its chain holds the entries in their order; the build fails otherwise. The stores left
by DEL and ADD, and the merge results, are checked sound; whether the next open changes a store
is noted for the floors."""

import json
import os
import shutil
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

import aging
import cases
import dump_text
import entries
import merge_patch
import sqlite_side
import store_layout

# Raised whenever the entries or the way they are built change, so that old caches are not used.
FIXTURE_VERSION = 2

# Entries per index block of the seed; the tool's MERGE target is made with its own number.
SEED_ENTRIES_PER_BLOCK = 20

KINDS = ("sitting", "boots", "aged")
# A store of earlier boots is made anew when the tick has come closer than this to its lowest id
# (eight hours and more of benchmarking are left).
TICK_HEADROOM = 3 * 10 ** 7
# What the aged stores are made to have, checked once they have blocks enough to tell: the share
# of the record bytes that lie free, and the share of the blocks out of chain order.
AGED_FREE_SHARE = (0.05, 0.2)
AGED_OUT_OF_ORDER_SHARE = (0.15, 0.4)
AGED_CHECKED_FROM_BLOCKS = 20
# The longest wait for the tick to pass the ids of a store just made in one sitting (its merge
# gave ids ahead of the clock, one a millisecond and one an entry).
LONGEST_TICK_WAIT_MS = 15 * 60 * 1000

STORE_ROLES = ("store", "deleted", "added")
SOURCE_ROLES = ("source", "part-source")
DATABASE_ROLES = ("store",) + SOURCE_ROLES + ("deleted", "added")


class FixtureError(Exception):
    pass


def _size_dir(cache, size):
    return os.path.join(cache, "v%d" % FIXTURE_VERSION, "n%d" % size)


def _database_name(mode, role):
    return mode + (".db" if role == "store" else "-" + role + ".db")


class Fixture:
    """The cached files of one size and kind, by (program, role): program "tool" (the store
    files), a journal mode (the databases), "merge-result" or "merge-patch" (per source role);
    and what was noted about each store file when it was made (facts)."""

    def __init__(self, cache, size, kind):
        self.size = size
        self.kind = kind
        base = _size_dir(cache, size)
        self.dir = os.path.join(base, kind)
        self.paths = {("tool", role): os.path.join(self.dir, role + ".ini") for role in STORE_ROLES}
        for role in SOURCE_ROLES:
            self.paths[("tool", role)] = os.path.join(base, role + ".ini")
            self.paths[("merge-result", role)] = os.path.join(self.dir, "merged-%s.ini" % role)
            self.paths[("merge-patch", role)] = os.path.join(self.dir, "merged-%s.patch" % role)
        for mode in sqlite_side.MODES:
            for role in DATABASE_ROLES:
                self.paths[(mode, role)] = os.path.join(base, _database_name(mode, role))
        self._facts = {}

    def __getitem__(self, key):
        return self.paths[key]

    def facts(self, program, role):
        """What was noted about a file when it was made (_write_facts)."""
        key = (program, role)
        if key not in self._facts:
            with open(self.paths[key] + ".json") as noted:
                self._facts[key] = json.load(noted)
        return self._facts[key]


def _run(program, args, cwd, what):
    result = subprocess.run([program] + args, cwd=cwd, capture_output=True)
    if result.returncode not in what:
        raise FixtureError("%s %s failed in %s (status %d): %s" % (
            os.path.basename(program), " ".join(args[:2]), cwd, result.returncode,
            (result.stdout + result.stderr).decode("latin-1").strip()))
    return result.stdout.decode("latin-1")


def _scratch(target):
    scratch = target + ".build"
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    return scratch


def _write_facts(target, facts):
    """Notes facts beside target; written before target is put in place, so that a store that
    exists always has them."""
    with open(target + ".json", "w") as out:
        json.dump(facts, out, indent=1, sort_keys=True)


def _check_entry_layout(tool, inspect, entry, scratch):
    """The entry bytes of the dump text must be what the tool's own ADD stores for the entry."""
    os.makedirs(scratch)
    _run(tool, ["ADD"] + entry.tool_args(), scratch, (1,))
    stored = dump_text.record_bytes(_run(inspect, ["dump"], scratch, (0,)))
    if stored != [dump_text.service_entry(entry)]:
        raise FixtureError("the entries written for the seed differ from what ADD stores")


def _stat(inspect, path, cwd):
    """The numbers of tarvenix-inspect stat, by their names ("records", "blocks", ...)."""
    values = {}
    for line in _run(inspect, ["stat", path], cwd, (0,)).splitlines():
        name, _, value = line.partition(":")
        words = value.split()
        if words and words[0].isdigit():
            values[name.strip()] = int(words[0])
    return values


def _usage_run(tool, directory):
    """One run of the tool without arguments in directory: it opens (and compacts) the store
    there and prints its usage."""
    printed = _run(tool, [], directory, (1,))
    if printed.splitlines()[:1] != [cases.USAGE_FIRST_LINE]:
        raise FixtureError("the tool without arguments printed %r in %s" % (printed, directory))


def _settles(tool, inspect, path, scratch):
    """Whether path is sound by tarvenix-inspect check (else FixtureError) and a run of the tool
    without arguments leaves it byte for byte as it is."""
    _run(inspect, ["check", path], os.path.dirname(path), (0,))
    copy = os.path.join(scratch, "settle")
    shutil.rmtree(copy, ignore_errors=True)
    os.makedirs(copy)
    shutil.copyfile(path, os.path.join(copy, "svcmgr.ini"))
    _usage_run(tool, copy)
    with open(path, "rb") as before, open(os.path.join(copy, "svcmgr.ini"), "rb") as after:
        same = before.read() == after.read()
    shutil.rmtree(copy)
    return same


def _check_main_store(tool, inspect, path, content, scratch):
    """A main store or source: sound, compact (left as it is by the tool's open) and holding
    content in chain order. Returns its layout."""
    if not _settles(tool, inspect, path, scratch):
        raise FixtureError("%s is not compact: a run of the tool without arguments changes it" %
                           path)
    layout = store_layout.read(path)
    if layout.record_contents() != [dump_text.service_entry(e) for e in content]:
        raise FixtureError("%s does not hold its %d entries in their order" % (path, len(content)))
    return layout


def _store_facts(layout, settled):
    ids = layout.ids()
    return {"blocks": len(layout.blocks), "block_size": layout.block_size,
            "settled": settled, "shape": layout.describe(),
            "lowest_id": min(ids) if ids else None, "highest_id": max(ids) if ids else None}


def _sitting_store(tool, inspect, content, target):
    scratch = _scratch(target)
    if content:
        _check_entry_layout(tool, inspect, content[0], os.path.join(scratch, "layout"))
    with open(os.path.join(scratch, "seed.dump"), "w", newline="\n") as out:
        out.write(dump_text.dump_text(content, SEED_ENTRIES_PER_BLOCK))
    _run(inspect, ["load", "seed.dump", "seed.ini"], scratch, (0,))
    result = subprocess.run([tool, "MERGE", "seed.ini"], cwd=scratch, capture_output=True)
    built = os.path.join(scratch, "svcmgr.ini")
    if result.returncode != 0 or not os.path.exists(built):
        raise FixtureError("MERGE into an empty store failed for %s (status %d): %s" % (
            target, result.returncode, result.stdout.decode("latin-1").strip()))
    # Every entry once, in as few blocks as they fit, and no free space: the store a run of ADDs
    # would have left.
    stat = _stat(inspect, "svcmgr.ini", scratch)
    blocks = max(1, -(-len(content) // stat.get("entries/block", 1)))
    if (stat.get("records") != len(content) or stat.get("blocks") != blocks or
            stat.get("free extents") != 0 or stat.get("problems") != 0):
        raise FixtureError("%s came out with %s; %d entries were merged" % (
            target, stat, len(content)))
    layout = _check_main_store(tool, inspect, built, content, scratch)
    _write_facts(target, _store_facts(layout, True))
    os.replace(built, target)
    shutil.rmtree(scratch)


def _check_above_tick(target, lowest):
    if lowest <= aging.current_tick() + TICK_HEADROOM:
        raise FixtureError("%s: its lowest id %d is not far enough above the tick" % (
            target, lowest))


def _boots_store(tool, inspect, content, target):
    """The entries under ids of five earlier boots, loaded in the order they were added; the
    tool's next open sorts the chain by id, and its result is the store."""
    scratch = _scratch(target)
    text, lowest = aging.boots_dump(content, aging.current_tick())
    _check_above_tick(target, lowest)
    with open(os.path.join(scratch, "boots.dump"), "w", newline="\n") as out:
        out.write(text)
    _run(inspect, ["load", "boots.dump", "svcmgr.ini"], scratch, (0,))
    _usage_run(tool, scratch)
    built = os.path.join(scratch, "svcmgr.ini")
    layout = _check_main_store(tool, inspect, built, content, scratch)
    if layout.free_extents or layout.blocks_out_of_order:
        raise FixtureError("%s came out with holes or blocks out of order: %s" % (
            target, layout.describe()))
    _write_facts(target, _store_facts(layout, True))
    os.replace(built, target)
    shutil.rmtree(scratch)


def _within(value, bounds):
    return bounds[0] <= value <= bounds[1]


def _aged_store(tool, inspect, ager, content, target):
    """The history of aging.aged_plan replayed by store-ager: the same boots, holes and blocks
    out of chain order."""
    scratch = _scratch(target)
    plan, lowest = aging.aged_plan(content, aging.current_tick())
    _check_above_tick(target, lowest)
    with open(os.path.join(scratch, "aged.plan"), "w", newline="\n") as out:
        out.write(plan)
    del plan
    built = os.path.join(scratch, "svcmgr.ini")
    _run(ager, ["aged.plan", "svcmgr.ini"], scratch, (0,))
    layout = _check_main_store(tool, inspect, built, content, scratch)
    blocks = len(layout.blocks)
    if blocks >= AGED_CHECKED_FROM_BLOCKS and not (
            _within(layout.free_bytes / layout.record_bytes, AGED_FREE_SHARE) and
            _within(layout.blocks_out_of_order / blocks, AGED_OUT_OF_ORDER_SHARE)):
        raise FixtureError("%s did not age as meant: %s" % (target, layout.describe()))
    _write_facts(target, _store_facts(layout, True))
    os.replace(built, target)
    shutil.rmtree(scratch)


def _edited_store(tool, inspect, case, store, target):
    """A copy of store on which the tool ran case (its DEL or ADD); sound, and noted whether the
    next open changes it."""
    scratch = _scratch(target)
    shutil.copyfile(store, os.path.join(scratch, "svcmgr.ini"))
    printed = _run(tool, case.tool_args, scratch, (case.tool_status,))
    if printed.splitlines()[:1] != [case.tool_first_line]:
        raise FixtureError("%s on a copy of %s printed %r" % (case.command, store, printed))
    built = os.path.join(scratch, "svcmgr.ini")
    settled = _settles(tool, inspect, built, scratch)
    _write_facts(target, _store_facts(store_layout.read(built), settled))
    os.replace(built, target)
    shutil.rmtree(scratch)


def _merged_store(tool, inspect, store, source, result, patch):
    """The tool's MERGE of source into a copy of store, and the patch that makes the one from the
    other."""
    scratch = _scratch(result)
    shutil.copyfile(store, os.path.join(scratch, "svcmgr.ini"))
    shutil.copyfile(source, os.path.join(scratch, "source.ini"))
    printed = _run(tool, ["MERGE", "source.ini"], scratch, (0,))
    if printed:
        raise FixtureError("MERGE on a copy of %s printed %r" % (store, printed))
    built = os.path.join(scratch, "svcmgr.ini")
    _run(inspect, ["check", built], scratch, (0,))
    with open(store, "rb") as before, open(built, "rb") as after:
        old, new = before.read(), after.read()
    made = merge_patch.make(old, new)
    with open(patch + ".build", "wb") as out:
        out.write(made)
    _write_facts(result, {"size": len(new), "pages": len(merge_patch.changed_pages(old, new)),
                          "journaled": merge_patch.journaled_bytes(old, made)})
    os.replace(patch + ".build", patch)
    os.replace(built, result)
    shutil.rmtree(scratch)


def _source_store(tool, inspect, content, target):
    _sitting_store(tool, inspect, content, target)


def _database(sqlite3, content, mode, target):
    partial = target + ".build"
    for leftover in (partial, partial + "-journal", partial + "-wal", partial + "-shm"):
        if os.path.exists(leftover):
            os.remove(leftover)
    sqlite_side.build_database(sqlite3, partial, content, mode)
    os.replace(partial, target)


def _edited_database(sqlite3, case, database, target):
    partial = target + ".build"
    shutil.copyfile(database, partial)
    sqlite_side.run_script(sqlite3, partial, case.sql)
    os.replace(partial, target)


def _base_tasks(programs, size, fixtures):
    """The files made from entries alone: (target, job) pairs."""
    tool, inspect, ager, sqlite3 = programs
    store = entries.store_entries(size)
    # The shared files lie in the same place for every kind.
    shared = next(iter(fixtures.values()))
    sources = {"source": entries.merge_source(store),
               "part-source": entries.merge_source(store, entries.part_size(size))}
    for role, content in sources.items():
        yield shared[("tool", role)], lambda c=content, r=role: _source_store(
            tool, inspect, c, shared[("tool", r)])
    for mode in sqlite_side.MODES:
        for role, content in [("store", store)] + list(sources.items()):
            yield shared[(mode, role)], lambda c=content, m=mode, r=role: _database(
                sqlite3, c, m, shared[(m, r)])
    makers = {"sitting": lambda target: _sitting_store(tool, inspect, store, target),
              "boots": lambda target: _boots_store(tool, inspect, store, target),
              "aged": lambda target: _aged_store(tool, inspect, ager, store, target)}
    for fixture in fixtures.values():
        yield fixture[("tool", "store")], lambda f=fixture: makers[f.kind](f[("tool", "store")])


def _derived_tasks(programs, size, fixtures):
    """The files made from the main stores, the sources and the databases, once those exist."""
    tool, inspect, _, sqlite3 = programs
    edits = {"deleted": cases.deleting_case(size), "added": cases.adding_case(size)}
    for fixture in fixtures.values():
        for role, case in edits.items():
            yield fixture[("tool", role)], lambda f=fixture, r=role, c=case: _edited_store(
                tool, inspect, c, f[("tool", "store")], f[("tool", r)])
        for role in SOURCE_ROLES:
            yield fixture[("merge-result", role)], lambda f=fixture, r=role: _merged_store(
                tool, inspect, f[("tool", "store")], f[("tool", r)], f[("merge-result", r)],
                f[("merge-patch", r)])
    shared = next(iter(fixtures.values()))
    for mode in sqlite_side.MODES:
        for role, case in edits.items():
            yield shared[(mode, role)], lambda m=mode, r=role, c=case: _edited_database(
                sqlite3, c, shared[(m, "store")], shared[(m, r)])


def _run_all(jobs):
    with ThreadPoolExecutor(max_workers=max(1, os.cpu_count() or 1)) as pool:
        for done in [pool.submit(job) for job in jobs]:
            done.result()


def _stale(fixture):
    """Why the cached stores of a kind no longer are what the kind means (None: they are): a
    sitting store's new entries must sort last, those of a store of earlier boots first."""
    target = fixture[("tool", "store")]
    if not os.path.exists(target + ".json"):
        return None
    facts = fixture.facts("tool", "store")
    if facts["highest_id"] is None:
        return None
    if fixture.kind == "sitting":
        # Ids a little ahead of the tick are waited for (_wait_past_sitting_ids).
        tick = aging.tool_tick()
        if tick + LONGEST_TICK_WAIT_MS <= facts["highest_id"]:
            return "the tick (%d) is below its ids: the machine has started anew" % tick
        return None
    tick = aging.current_tick()
    if tick + TICK_HEADROOM >= facts["lowest_id"]:
        return "the tick (%d) has come close to its lowest id" % tick
    return None


def _wait_past_sitting_ids(fixtures, log):
    """Waits until the tool's tick is past every id of the stores made in one sitting, so that
    what the tool adds to them sorts last, as in a store whose ids grew with the clock."""
    highest = [f.facts("tool", "store")["highest_id"] for f in fixtures
               if f.kind == "sitting" and os.path.exists(f[("tool", "store")])]
    highest = [h for h in highest if h is not None]
    if not highest:
        return
    wait = max(highest) - aging.tool_tick() + 1
    if wait > LONGEST_TICK_WAIT_MS:
        raise FixtureError("the stores made in one sitting have ids %d ms ahead of the tick" %
                           wait)
    if wait > 0:
        log("waiting %.1f s for the tick to pass the ids of the stores made in one sitting" %
            (wait / 1000.0))
        time.sleep(wait / 1000.0)


def ensure(cache, sizes, kinds, programs, rebuild, log):
    """Builds whatever is missing (everything with rebuild, and the stores of a kind that no longer
    fit it), in parallel; returns {size: {kind: Fixture}}. programs: the tool, tarvenix-inspect,
    store-ager and sqlite3."""
    result = {}
    phases = [[], []]
    for size in sizes:
        if rebuild:
            shutil.rmtree(_size_dir(cache, size), ignore_errors=True)
        fixtures = {kind: Fixture(cache, size, kind) for kind in KINDS if kind in kinds}
        for fixture in fixtures.values():
            why = _stale(fixture)
            if why:
                log("making the %s stores of %d entries anew: %s" % (fixture.kind, size, why))
                shutil.rmtree(fixture.dir, ignore_errors=True)
            os.makedirs(fixture.dir, exist_ok=True)
        result[size] = fixtures
        phases[0] += [job for target, job in _base_tasks(programs, size, fixtures)
                      if not os.path.exists(target)]
        phases[1] += [job for target, job in _derived_tasks(programs, size, fixtures)
                      if not os.path.exists(target)]
    every = [f for fixtures in result.values() for f in fixtures.values()]
    if phases[0] or phases[1]:
        log("building %d cached stores and databases in %s" % (
            len(phases[0]) + len(phases[1]), cache))
        _run_all(phases[0])
        # The DEL, the ADD and the merges of a store made in one sitting come after its ids.
        _wait_past_sitting_ids(every, log)
        _run_all(phases[1])
    _wait_past_sitting_ids(every, log)
    return result
