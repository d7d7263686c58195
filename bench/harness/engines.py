"""The contenders: the tool on its store (the native build, and optionally the Windows build under
Wine), and sqlite3 on the equivalent table: its shell in each journal mode, and its engine in a
static program of a few lines in the rollback journal. Each lays out a fresh copy of its files in
the run directory before every run, says how its process is started, and checks that a run did
what the command should."""

import os
import shutil
import subprocess

import sqlite_side

STORE_FILE = "svcmgr.ini"
SOURCE_STORE = "source.ini"
DATABASE = "services.db"
SOURCE_DATABASE = "source.db"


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

    def argv(self, case):
        return self.prefix + [self.program] + case.tool_args

    def check(self, case, outcome, run_dir):
        """None when the run printed and returned what the command should, else what went wrong."""
        first = outcome.stdout.splitlines()[0] if outcome.stdout else None
        if outcome.status != case.tool_status or first != case.tool_first_line:
            return "status %d, printed %r; expected status %d and %r" % (
                outcome.status, first, case.tool_status, case.tool_first_line)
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

    def argv(self, case):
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


class Floor:
    """The floor of the single-entry commands (bench/floor/floor.c): one read of the whole store,
    and for a command that changes it a commit with the tool's flushes. It measures no other
    command."""
    native = True
    name = "floor (one read, same flushes)"
    # The single-entry commands, and whether each changes the store.
    CHANGES = {"ADD new": True, "ADD existing": False, "DEL existing": True,
               "CHANGE existing": True, "CHANGE new": True, "usage": False}

    def __init__(self, program):
        self.program = program

    def applies(self, case):
        return case.command in self.CHANGES

    def prepare(self, case, files, run_dir):
        _lay_out(run_dir, [(files[("tool", case.store)], STORE_FILE)])

    def argv(self, case):
        return [self.program, STORE_FILE, "1" if self.CHANGES[case.command] else "0"]

    def check(self, case, outcome, run_dir):
        return None if outcome.status == 0 else "status %d" % outcome.status


TOOL = "tarvenix"
ROLLBACK = "sqlite3 rollback"
STATIC = "sqlite3 engine (static)"
WINDOWS = "tarvenix.exe (Wine)"
FLOOR = Floor.name


def all_engines(tool, sqlite3, static, floor, windows_tool=None, wine_run=None):
    """The tool first, then the sqlite3 shell in each mode, the static engine, the floor, and the
    Windows build when given."""
    made = [Tool(tool)] + [Sqlite(sqlite3, mode) for mode in sqlite_side.MODES]
    made.append(Sqlite(sqlite3, "rollback", static=static))
    made.append(Floor(floor))
    if windows_tool:
        made.append(Tool(windows_tool, name=WINDOWS, prefix=[wine_run]))
    return made
