"""The three contenders: the tool on its store, and sqlite3 on the equivalent table in each journal
mode. Each lays out a fresh copy of its files in the run directory before every run, says how its
process is started, and checks that a run did what the command should."""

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
    name = "tarvenix"

    def __init__(self, program):
        self.program = program

    def prepare(self, case, files, run_dir):
        copies = [(files["store"], STORE_FILE)]
        if case.merges:
            copies.append((files["source"], SOURCE_STORE))
        _lay_out(run_dir, copies)

    def argv(self, case):
        return [self.program] + case.tool_args

    def check(self, case, outcome, run_dir):
        """None when the run printed and returned what the command should, else what went wrong."""
        first = outcome.stdout.splitlines()[0] if outcome.stdout else None
        if outcome.status != case.tool_status or first != case.tool_first_line:
            return "status %d, printed %r; expected status %d and %r" % (
                outcome.status, first, case.tool_status, case.tool_first_line)
        return None


class Sqlite:
    def __init__(self, program, mode):
        self.program = program
        self.mode = mode
        self.name = "sqlite3 " + ("WAL" if mode == "wal" else "rollback")

    def prepare(self, case, files, run_dir):
        copies = [(files[self.mode], DATABASE)]
        if case.merges:
            copies.append((files[self.mode + "-source"], SOURCE_DATABASE))
        _lay_out(run_dir, copies)

    def argv(self, case):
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


def all_engines(tool, sqlite3):
    return [Tool(tool)] + [Sqlite(sqlite3, mode) for mode in sqlite_side.MODES]
