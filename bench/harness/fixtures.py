"""The stores and databases each benchmark size needs, built once and cached: the main store of
n entries, a MERGE source of n entries (half of its names shared with the main store), and the
same two as sqlite3 databases in each journal mode. Stores are made by the tool itself: its
MERGE copies a written-out seed store into a new, empty svcmgr.ini."""

import os
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor

import entries
import sqlite_side
import store_image

# Raised whenever the entries or the way they are built change, so that old caches are not used.
FIXTURE_VERSION = 1


class FixtureError(Exception):
    pass


def _size_dir(cache, size):
    return os.path.join(cache, "v%d" % FIXTURE_VERSION, "n%d" % size)


def paths(cache, size):
    """Where the cached files of one size lie, by role."""
    base = _size_dir(cache, size)
    named = {"store": "store.ini", "source": "source.ini"}
    for mode in sqlite_side.MODES:
        named[mode] = mode + ".db"
        named[mode + "-source"] = mode + "-source.db"
    return {role: os.path.join(base, name) for role, name in named.items()}


def _tool_store(tool, content, target):
    scratch = target + ".build"
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    store_image.write_store(os.path.join(scratch, "seed.ini"), content)
    result = subprocess.run([tool, "MERGE", "seed.ini"], cwd=scratch, capture_output=True)
    built = os.path.join(scratch, "svcmgr.ini")
    if result.returncode != 0 or not os.path.exists(built):
        raise FixtureError("MERGE into an empty store failed for %s (status %d): %s" % (
            target, result.returncode, result.stdout.decode("latin-1").strip()))
    size, expected = os.path.getsize(built), store_image.expected_size(len(content))
    if size != expected:
        raise FixtureError("%s came out at %d bytes; %d entries take %d" % (
            target, size, len(content), expected))
    os.replace(built, target)
    shutil.rmtree(scratch)


def _database(sqlite3, content, mode, target):
    partial = target + ".build"
    for leftover in (partial, partial + "-journal", partial + "-wal", partial + "-shm"):
        if os.path.exists(leftover):
            os.remove(leftover)
    sqlite_side.build_database(sqlite3, partial, content, mode)
    os.replace(partial, target)


def _tasks(tool, sqlite3, size, where):
    store = entries.store_entries(size)
    source = entries.merge_source(store)
    yield where["store"], lambda: _tool_store(tool, store, where["store"])
    yield where["source"], lambda: _tool_store(tool, source, where["source"])
    for mode in sqlite_side.MODES:
        yield where[mode], lambda m=mode: _database(sqlite3, store, m, where[m])
        yield where[mode + "-source"], lambda m=mode: _database(
            sqlite3, source, m, where[m + "-source"])


def ensure(cache, sizes, tool, sqlite3, rebuild, log):
    """Builds whatever is missing (everything with rebuild), in parallel; returns the paths of
    every size."""
    jobs = []
    result = {}
    for size in sizes:
        where = paths(cache, size)
        result[size] = where
        if rebuild:
            shutil.rmtree(_size_dir(cache, size), ignore_errors=True)
        os.makedirs(_size_dir(cache, size), exist_ok=True)
        jobs += [job for target, job in _tasks(tool, sqlite3, size, where)
                 if not os.path.exists(target)]
    if jobs:
        log("building %d cached stores and databases in %s" % (len(jobs), cache))
        with ThreadPoolExecutor(max_workers=max(1, os.cpu_count() or 1)) as pool:
            for done in [pool.submit(job) for job in jobs]:
                done.result()
    return result
