"""The contenders: the tool on its store (the native build, and optionally the Windows build under
Wine), sqlite3 on the equivalent table (its shell in each journal mode, and its engine in a
static program of a few lines in the rollback journal), and the floors on this file format. Each
lays out a fresh copy of its files (of one fixtures.Fixture: one size and kind of store) in the
run directory before every run, says how its process is started, checks that a run did what the
command should, and may look at what every run left (verify)."""

import filecmp
import os
import shutil
import subprocess

import sqlite_side

STORE_FILE = "svcmgr.ini"
SOURCE_STORE = "source.ini"
DATABASE = "services.db"
SOURCE_DATABASE = "source.db"
PATCH = "merge.patch"


def _fresh_copy(source, target):
    """A copy that is on disk before the run starts, so that no run pays for flushing it."""
    shutil.copyfile(source, target)
    descriptor = os.open(target, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def _lay_out(run_dir, copies):
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    for source, name in copies:
        _fresh_copy(source, os.path.join(run_dir, name))
    descriptor = os.open(run_dir, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


class Tool:
    """The tool, started directly or through a wrapper (prefix) such as the Wine runner."""
    native = True

    def __init__(self, program, name="tarvenix", prefix=()):
        self.program = program
        self.name = name
        self.prefix = list(prefix)
        self.native = not prefix

    def prepare(self, case, files, run_dir):
        copies = [(files[("tool", case.store)], STORE_FILE)]
        if case.source:
            copies.append((files[("tool", case.source)], SOURCE_STORE))
        _lay_out(run_dir, copies)

    def applies(self, case):
        return True

    def argv(self, case, files):
        return self.prefix + [self.program] + case.tool_args

    def check(self, case, outcome, run_dir):
        """None when the run printed and returned what the command should, else what went wrong."""
        first = outcome.stdout.splitlines()[0] if outcome.stdout else None
        if outcome.status != case.tool_status or first != case.tool_first_line:
            return "status %d, printed %r; expected status %d and %r" % (
                outcome.status, first, case.tool_status, case.tool_first_line)
        return None

    def verify(self, case, files, run_dir):
        return None


class Sqlite:
    """sqlite3's shell, or (static given) the static program on sqlite3's engine; rows are
    counted afterwards with the shell either way."""
    native = True

    def __init__(self, program, mode, static=None):
        self.program = program
        self.mode = mode
        self.static = static
        self.name = ("sqlite3 engine (static)" if static else
                     "sqlite3 " + ("WAL" if mode == "wal" else "rollback"))

    def prepare(self, case, files, run_dir):
        copies = [(files[(self.mode, case.store)], DATABASE)]
        if case.source:
            copies.append((files[(self.mode, case.source)], SOURCE_DATABASE))
        _lay_out(run_dir, copies)

    def applies(self, case):
        return True

    def argv(self, case, files):
        if self.static:
            return [self.static, DATABASE, case.sql]
        return sqlite_side.argv(self.program, DATABASE, case.sql)

    def check(self, case, outcome, run_dir):
        if outcome.status != 0:
            return "status %d: %s" % (outcome.status, outcome.stdout.strip()[:200])
        counted = subprocess.run(
            sqlite_side.argv(self.program, DATABASE, "SELECT count(*) FROM services;"),
            cwd=run_dir, capture_output=True, text=True)
        rows = counted.stdout.strip()
        if rows != str(case.rows_after):
            return "table holds %s rows afterwards; expected %d" % (rows, case.rows_after)
        return None

    def verify(self, case, files, run_dir):
        return None


class Floor:
    """The floors (bench/floor): for the single-entry commands, one read of the whole store and,
    for a command that changes it, a commit with the tool's flushes (of the whole chain's bytes
    where the compaction at open rewrites it); for MERGE, one read of the store and the source
    and the commit of exactly the pages the tool's merge changes, which leaves the tool's result
    (checked after every run)."""
    native = True
    name = "floor (one read, same flushes)"
    # The single-entry commands, and whether each changes the store.
    CHANGES = {"ADD new": True, "ADD existing": False, "DEL existing": True,
               "CHANGE existing": True, "CHANGE new": True, "usage": False}
    # The commands whose open compacts a store that is not compact: the store they start on, by
    # role, and whether the command changes the store whatever the compaction does.
    REWRITES_CHAIN = {"ADD new after DEL": ("deleted", True), "usage after DEL": ("deleted", False),
                      "usage after ADD": ("added", False)}

    def __init__(self, program, merge_program):
        self.program = program
        self.merge_program = merge_program

    def applies(self, case):
        return (case.command in self.CHANGES or case.command in self.REWRITES_CHAIN or
                (case.source is not None and self.merge_program is not None))

    def prepare(self, case, files, run_dir):
        copies = [(files[("tool", case.store)], STORE_FILE)]
        if case.source:
            copies += [(files[("tool", case.source)], SOURCE_STORE),
                       (files[("merge-patch", case.source)], PATCH)]
        _lay_out(run_dir, copies)

    def argv(self, case, files):
        if case.source:
            return [self.merge_program, STORE_FILE, SOURCE_STORE, PATCH]
        if case.command in self.CHANGES:
            return [self.program, STORE_FILE, "1" if self.CHANGES[case.command] else "0"]
        role, changes = self.REWRITES_CHAIN[case.command]
        facts = files.facts("tool", role)
        # A store that the next open leaves as it is (a new entry that sorts last) costs no write.
        if changes or not facts["settled"]:
            return [self.program, STORE_FILE, "1", str(facts["blocks"] * facts["block_size"])]
        return [self.program, STORE_FILE, "0"]

    def check(self, case, outcome, run_dir):
        return None if outcome.status == 0 else "status %d" % outcome.status

    def verify(self, case, files, run_dir):
        """After a MERGE floor run, the store must be the tool's merge result, byte for byte."""
        if not case.source:
            return None
        if not filecmp.cmp(os.path.join(run_dir, STORE_FILE),
                           files[("merge-result", case.source)], shallow=False):
            return "the store differs from the tool's merge result"
        if os.path.exists(os.path.join(run_dir, STORE_FILE + "-journal")):
            return "the journal was left behind"
        return None


TOOL = "tarvenix"
ROLLBACK = "sqlite3 rollback"
STATIC = "sqlite3 engine (static)"
WINDOWS = "tarvenix.exe (Wine)"
FLOOR = Floor.name


def all_engines(tool, sqlite3, static, floor, floor_merge, windows_tool=None, wine_run=None):
    """The tool first, then the sqlite3 shell in each mode, the static engine, the floors, and the
    Windows build when given."""
    made = [Tool(tool)] + [Sqlite(sqlite3, mode) for mode in sqlite_side.MODES]
    made.append(Sqlite(sqlite3, "rollback", static=static))
    made.append(Floor(floor, floor_merge))
    if windows_tool:
        made.append(Tool(windows_tool, name=WINDOWS, prefix=[wine_run]))
    return made
