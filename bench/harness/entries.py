"""Service entries for the benchmark stores: varied, deterministic, and within the field limits
of a stored entry (connection name and each joined command line at most 29 characters, DLL name
at most 14)."""

import random
from dataclasses import dataclass, replace

NAME_LIMIT = 29
LINE_LIMIT = 29
DLL_LIMIT = 14

_AREAS = ["Print", "Backup", "Mail", "Fax", "Scan", "Report", "Audit", "Sync", "Index", "Ledger",
          "Billing", "Archive", "Gateway", "Telemetry", "Inventory", "Payroll", "Dispatch"]
_ROLES = ["Agent", "Spooler", "Relay", "Monitor", "Collector", "Broker", "Feeder", "Worker",
          "Watch", "Link", "Bridge"]
_SITES = ["HQ", "Lab", "Ops", "West", "East", "North", "Plant2", "DC1", "DC2", "Branch"]
_GATHER_PROGRAMS = ["gather.exe", "gw.exe", "collect.exe", "pull.exe", "gth32.exe", "fetchlog.exe"]
_SERVICE_PROGRAMS = ["svc.exe", "svchost.exe", "agent.exe", "runsvc.exe", "relay32.exe", "daemon.exe"]
_FLAGS = ["-p", "-q", "/s", "/v", "-t", "/log", "-r", "--fast", "/i", "-n"]
_DLL_STEMS = ["netsvc", "prtmon", "mailx", "bkup", "scnio", "audit", "synclib", "idx", "gate"]


@dataclass(frozen=True)
class Entry:
    """One service entry as the command line gives it: each command line as its words."""
    conn: str
    gather: tuple
    service: tuple
    dll: str
    attribs: int
    bitmap: int
    text: int

    @property
    def gather_line(self):
        return " ".join(self.gather)

    @property
    def service_line(self):
        return " ".join(self.service)

    def tool_args(self):
        """The arguments after the command word: counts, name, words, DLL and numbers."""
        return [str(len(self.gather)), str(len(self.service)), self.conn, *self.gather,
                *self.service, self.dll, str(self.attribs), str(self.bitmap), str(self.text)]


def _command_line(rng, programs, limit):
    words = [rng.choice(programs)]
    for _ in range(rng.randint(0, 3)):
        word = rng.choice(_FLAGS) if rng.random() < 0.6 else str(rng.randint(1, 9999))
        if len(" ".join(words + [word])) > limit:
            break
        words.append(word)
    return tuple(words)


def _name(rng, serial, prefix=""):
    suffix = "-%d" % serial
    stem = prefix + rng.choice(_AREAS) + rng.choice(_ROLES)
    if rng.random() < 0.5:
        stem += rng.choice(_SITES)
    return stem[:NAME_LIMIT - len(suffix)] + suffix


def _entry(rng, conn):
    dll = (rng.choice(_DLL_STEMS) + str(rng.randint(1, 99)))[:DLL_LIMIT - 4] + ".dll"
    return Entry(conn=conn,
                 gather=_command_line(rng, _GATHER_PROGRAMS, LINE_LIMIT),
                 service=_command_line(rng, _SERVICE_PROGRAMS, LINE_LIMIT),
                 dll=dll,
                 attribs=rng.choice([0, 1, 3, 16, 17, 256, -1]),
                 bitmap=rng.randint(100, 999),
                 text=rng.randint(1000, 65000))


def store_entries(count, seed=1):
    """count entries with distinct connection names, the same list for the same count and seed."""
    rng = random.Random("store:%d:%d" % (count, seed))
    return [_entry(rng, _name(rng, serial)) for serial in range(count)]


def merge_source(store, count=None, seed=1):
    """A source of count entries (as many as store unless given): every other one takes the name
    of a store entry, spread evenly over the store, with other fields, and the rest have names
    that the store lacks."""
    count = len(store) if count is None else count
    # The full-size source keeps the seed it always had, so that cached stores stay valid.
    tag = "%d" % len(store) if count == len(store) else "%d/%d" % (len(store), count)
    rng = random.Random("source:%s:%d" % (tag, seed))
    source = []
    for serial in range(count):
        if serial % 2 == 0:
            existing = store[serial * len(store) // count]
            fresh = _entry(rng, existing.conn)
            source.append(replace(fresh, text=existing.text + 1))
        else:
            source.append(_entry(rng, _name(rng, serial, prefix="Mrg")))
    return source


def shared_names(count):
    """How many entries of a source of count entries share a name with the store."""
    return (count + 1) // 2


def part_size(size):
    """The entries of the realistic MERGE's source: a tenth of the store."""
    return max(1, size // 10)


def new_entry(tag):
    """An entry whose name no generated store holds ("New" starts no generated name)."""
    rng = random.Random("new:" + tag)
    return _entry(rng, ("New" + tag.capitalize() + "Svc")[:NAME_LIMIT])


def changed(entry):
    """The same connection name with other fields: what a CHANGE of an existing name writes."""
    return replace(entry, text=entry.text + 7, attribs=entry.attribs ^ 1,
                   service=entry.service[:1] + ("/restart",))


def passing_entries(count, seed=1):
    """Entries that an aged store held for a while and lost to DELs: count of them, with names
    that neither the store entries nor a merge source nor new_entry give ("Tmp" starts none)."""
    rng = random.Random("passing:%d:%d" % (count, seed))
    return [_entry(rng, _name(rng, serial, prefix="Tmp")) for serial in range(count)]
