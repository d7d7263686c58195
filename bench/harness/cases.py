"""The commands measured at each store size, each as the tool's arguments with the outcome it
must print, and as the sqlite3 statements that make the same change. "Existing" commands act on
the entry in the middle of the store's chain; "after DEL" ones start on the store that a DEL of
that entry left, whose next open compacts it first, and "after ADD" on the store that ADD new
left, whose next open sorts the new entry in by its id (on a store of earlier boots, in front of
every other entry)."""

from dataclasses import dataclass
from typing import Optional

import entries
import sqlite_side

USAGE_FIRST_LINE = "Wrong number of arguments for TARVENIX"

# The order of the result tables and of the plot's legend.
COMMANDS = ["ADD new", "ADD existing", "DEL existing", "CHANGE existing", "CHANGE new", "usage",
            "ADD new after DEL", "usage after DEL", "usage after ADD", "MERGE n/10", "MERGE n"]


@dataclass
class Case:
    command: str
    size: int
    tool_args: list
    tool_status: int
    tool_first_line: Optional[str]  # None: nothing printed
    sql: str
    rows_after: int                 # rows the sqlite3 table holds afterwards
    store: str = "store"            # the cached files the run starts on, by role (fixtures.py)
    source: Optional[str] = None    # the cached MERGE source, by role; None: no source


def _merge(command, size, source_role, source_count, source_ini, source_db):
    added = source_count - entries.shared_names(source_count)
    return Case(command, size, ["MERGE", source_ini], 0, None, sqlite_side.merge(source_db),
                size + added, source=source_role)


def cases(size, source_name_ini, source_name_db):
    store = entries.store_entries(size)
    middle = store[size // 2]
    added = entries.new_entry("add")
    inserted = entries.new_entry("change")
    made = [
        Case("ADD new", size, ["ADD"] + added.tool_args(), 1, "Service added sucessfully",
             sqlite_side.add(added), size + 1),
        Case("ADD existing", size, ["ADD"] + middle.tool_args(), 1, "Service already exists",
             sqlite_side.add(middle), size),
        Case("DEL existing", size, ["DEL"] + middle.tool_args(), 1, "Delete successful.",
             sqlite_side.delete(middle), size - 1),
        Case("CHANGE existing", size, ["CHANGE"] + entries.changed(middle).tool_args(), 1,
             "Change successful.", sqlite_side.change(entries.changed(middle)), size),
        Case("CHANGE new", size, ["CHANGE"] + inserted.tool_args(), 1, "Change successful.",
             sqlite_side.change(inserted), size + 1),
        Case("usage", size, [], 1, USAGE_FIRST_LINE, sqlite_side.open_only(), size),
        Case("ADD new after DEL", size, ["ADD"] + added.tool_args(), 1,
             "Service added sucessfully", sqlite_side.add(added), size, store="deleted"),
        Case("usage after DEL", size, [], 1, USAGE_FIRST_LINE, sqlite_side.open_only(),
             size - 1, store="deleted"),
        Case("usage after ADD", size, [], 1, USAGE_FIRST_LINE, sqlite_side.open_only(),
             size + 1, store="added"),
        _merge("MERGE n/10", size, "part-source", entries.part_size(size), source_name_ini,
               source_name_db),
        _merge("MERGE n", size, "source", size, source_name_ini, source_name_db),
    ]
    assert [c.command for c in made] == COMMANDS
    return made


def deleting_case(size):
    """The DEL whose outcome the "after DEL" commands start on."""
    return cases(size, "", "")[COMMANDS.index("DEL existing")]


def adding_case(size):
    """The ADD whose outcome the "after ADD" command starts on."""
    return cases(size, "", "")[COMMANDS.index("ADD new")]
