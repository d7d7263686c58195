"""The stores and databases each benchmark size needs, built once and cached: the main store of
n entries, MERGE sources of n and of n/10 entries (half of their names shared with the main
store), the main store as a DEL of its middle entry left it, and the same four as sqlite3
databases in each journal mode. Stores are made by the project's programs: tarvenix-inspect load
turns a dump text of the entries into a seed store, and the tool's MERGE copies it into a new,
empty svcmgr.ini; the DEL is the tool's own (the sqlite3 side runs the same DEL statement)."""

import os
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor

import cases
import dump_text
import entries
import sqlite_side

# Raised whenever the entries or the way they are built change, so that old caches are not used.
FIXTURE_VERSION = 1

# Entries per index block of the seed; the tool's MERGE target is made with its own number.
SEED_ENTRIES_PER_BLOCK = 20


class FixtureError(Exception):
    pass


def _size_dir(cache, size):
    return os.path.join(cache, "v%d" % FIXTURE_VERSION, "n%d" % size)


# The cached files of each kind of program, by role.
ROLES = ("store", "source", "part-source", "deleted")
KINDS = ("tool",) + tuple(sqlite_side.MODES)


def _file_name(kind, role):
    if kind == "tool":
        return role + ".ini"
    return kind + (".db" if role == "store" else "-" + role + ".db")


def paths(cache, size):
    """Where the cached files of one size lie, by (kind, role): kind "tool" or a journal mode."""
    base = _size_dir(cache, size)
    return {(kind, role): os.path.join(base, _file_name(kind, role))
            for kind in KINDS for role in ROLES}


def _run(program, args, cwd, what):
    result = subprocess.run([program] + args, cwd=cwd, capture_output=True)
    if result.returncode not in what:
        raise FixtureError("%s %s failed in %s (status %d): %s" % (
            os.path.basename(program), " ".join(args[:2]), cwd, result.returncode,
            (result.stdout + result.stderr).decode("latin-1").strip()))
    return result.stdout.decode("latin-1")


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


def _tool_store(tool, inspect, content, target):
    scratch = target + ".build"
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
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
    os.replace(built, target)
    shutil.rmtree(scratch)


def _database(sqlite3, content, mode, target):
    partial = target + ".build"
    for leftover in (partial, partial + "-journal", partial + "-wal", partial + "-shm"):
        if os.path.exists(leftover):
            os.remove(leftover)
    sqlite_side.build_database(sqlite3, partial, content, mode)
    os.replace(partial, target)


def _deleted_store(tool, size, store, target):
    """A copy of store on which the tool's DEL of the middle entry has run."""
    scratch = target + ".build"
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    shutil.copyfile(store, os.path.join(scratch, "svcmgr.ini"))
    deleting = cases.deleting_case(size)
    printed = _run(tool, deleting.tool_args, scratch, (deleting.tool_status,))
    if printed.splitlines()[:1] != [deleting.tool_first_line]:
        raise FixtureError("DEL on a copy of %s printed %r" % (store, printed))
    os.replace(os.path.join(scratch, "svcmgr.ini"), target)
    shutil.rmtree(scratch)


def _deleted_database(sqlite3, size, database, target):
    partial = target + ".build"
    shutil.copyfile(database, partial)
    sqlite_side.run_script(sqlite3, partial, cases.deleting_case(size).sql)
    os.replace(partial, target)


def _base_tasks(tool, inspect, sqlite3, size, where):
    """The files made from entries alone."""
    store = entries.store_entries(size)
    contents = {"store": store, "source": entries.merge_source(store),
                "part-source": entries.merge_source(store, entries.part_size(size))}
    for role, content in contents.items():
        yield where[("tool", role)], lambda c=content, r=role: _tool_store(
            tool, inspect, c, where[("tool", r)])
        for mode in sqlite_side.MODES:
            yield where[(mode, role)], lambda c=content, m=mode, r=role: _database(
                sqlite3, c, m, where[(m, r)])


def _derived_tasks(tool, sqlite3, size, where):
    """The files made from the main store or database, once those exist."""
    yield where[("tool", "deleted")], lambda: _deleted_store(
        tool, size, where[("tool", "store")], where[("tool", "deleted")])
    for mode in sqlite_side.MODES:
        yield where[(mode, "deleted")], lambda m=mode: _deleted_database(
            sqlite3, size, where[(m, "store")], where[(m, "deleted")])


def _run_all(jobs):
    with ThreadPoolExecutor(max_workers=max(1, os.cpu_count() or 1)) as pool:
        for done in [pool.submit(job) for job in jobs]:
            done.result()


def ensure(cache, sizes, tool, inspect, sqlite3, rebuild, log):
    """Builds whatever is missing (everything with rebuild), in parallel; returns the paths of
    every size."""
    result = {}
    phases = [[], []]
    for size in sizes:
        where = paths(cache, size)
        result[size] = where
        if rebuild:
            shutil.rmtree(_size_dir(cache, size), ignore_errors=True)
        os.makedirs(_size_dir(cache, size), exist_ok=True)
        phases[0] += [job for target, job in _base_tasks(tool, inspect, sqlite3, size, where)
                      if not os.path.exists(target)]
        phases[1] += [job for target, job in _derived_tasks(tool, sqlite3, size, where)
                      if not os.path.exists(target)]
    if phases[0] or phases[1]:
        log("building %d cached stores and databases in %s" % (
            len(phases[0]) + len(phases[1]), cache))
        for jobs in phases:
            _run_all(jobs)
    return result
