"""The results as Markdown: a header on the machine, the method and the kinds of store, then for
each kind of store (made in one sitting, of earlier boots, aged) a table of median times with the
ratios to sqlite3's shell, to its engine and to the floor, a table of what each command flushed,
read, wrote and held in memory, and the growth of time, instructions and memory between the two
largest sizes. sqlite3's numbers are the same in every kind's tables: its database does not
age."""

import cases
import engines as contenders

KIND_TITLES = {
    "sitting": "sitting: stores made in one sitting (ids grow with the clock, no holes)",
    "boots": "boots: ids of five earlier boots (every new id sorts first), no holes",
    "aged": "aged: five earlier boots, holes left by DELs, index blocks out of chain order",
}


def _ms(seconds):
    ms = seconds * 1000.0
    if ms >= 100:
        return "%.0f" % ms
    if ms >= 10:
        return "%.1f" % ms
    return "%.2f" % ms


def _time_cell(m, timeout):
    if m is None:
        return "–"
    if m.problem:
        return "failed"
    if m.median is None:
        return "> %g s (timed out)" % timeout if m.timed_out else "–"
    return _ms(m.median)


def _ratio(ours, theirs, timeout):
    """ours / theirs; a lower bound when ours timed out."""
    if ours is None or theirs is None or ours.problem or theirs.problem or not theirs.median:
        return "–"
    if ours.median is None:
        return "> %.0f×" % (timeout / theirs.median) if ours.timed_out else "–"
    return "%.2f×" % (ours.median / theirs.median)


def _private_cell(m):
    return "{:,}".format(m.private_kib) if m is not None and m.private_kib is not None else "–"


def _count_cells(m):
    if m is None or m.problem:
        return ["–"] * 5
    if m.counts is None:
        return ["timed out"] * 5 if m.timed_out else ["–"] * 5
    c = m.counts
    return [str(c.flushes), "{:,}".format(c.bytes_read), "{:,}".format(c.bytes_written),
            "{:,}".format(c.peak_kib), _private_cell(m)]


def _growth(small, large, value):
    """large / small of value(measurement), or "–" when either is missing."""
    if small is None or large is None or small.problem or large.problem:
        return "–"
    a, b = value(small), value(large)
    if not a or b is None:
        return "–"
    return "%.1f×" % (b / a)


def _growth_section(results, engines, sizes, kinds, instructions):
    small, large = sizes[-2], sizes[-1]
    lines = ["## Growth from {:,} to {:,} entries".format(small, large), ""]
    lines += ["Time: the ratio of the median times. %s" % (
        "Instructions: executed instructions counted by callgrind in a run of their own." if
        instructions else "Instructions were not counted (--instructions)."), ""]
    for kind in kinds:
        lines += ["### %s" % KIND_TITLES[kind], ""]
        lines += _growth_tables({key[:1] + key[2:]: m for key, m in results.items()
                                 if key[1] == kind}, engines, sizes, instructions)
    return lines


def _growth_tables(results, engines, sizes, instructions):
    small, large = sizes[-2], sizes[-1]
    native = [e for e in engines if e != contenders.WINDOWS]
    lines = []
    header = ["command"] + ["time " + e for e in engines]
    if instructions:
        header += ["instructions " + e for e in native]
    lines += ["| " + " | ".join(header) + " |", "|---|" + "---:|" * (len(header) - 1)]
    for command in cases.COMMANDS:
        pairs = [(results.get((e, command, small)), results.get((e, command, large)))
                 for e in engines]
        if all(a is None and b is None for a, b in pairs):
            continue
        cells = [_growth(a, b, lambda m: m.median) for a, b in pairs]
        if instructions:
            cells += [_growth(results.get((e, command, small)), results.get((e, command, large)),
                              lambda m: m.instructions) for e in native]
        lines.append("| %s | %s |" % (command, " | ".join(cells)))
    lines.append("")
    merges = [c for c in cases.COMMANDS if c.startswith("MERGE")]
    lines += ["Peak memory of MERGE at {:,} entries (KiB; maximum resident set size / private "
              "peak):".format(large), ""]
    lines += ["| command | " + " | ".join(engines) + " |", "|---|" + "---:|" * len(engines)]
    for command in merges:
        if all(results.get((e, command, large)) is None for e in engines):
            continue
        cells = []
        for e in engines:
            m = results.get((e, command, large))
            resident = "{:,}".format(m.counts.peak_kib) if m and m.counts else "–"
            cells.append("%s / %s" % (resident, _private_cell(m)))
        lines.append("| %s | %s |" % (command, " | ".join(cells)))
    if instructions:
        lines += ["", "Instructions per run (callgrind):", ""]
        lines += ["| command | entries | " + " | ".join(native) + " |",
                  "|---|---:|" + "---:|" * len(native)]
        for command in cases.COMMANDS:
            for size in sizes:
                row = [results.get((e, command, size)) for e in native]
                if all(m is None for m in row):
                    continue
                lines.append("| %s | %s | %s |" % (command, "{:,}".format(size), " | ".join(
                    "{:,}".format(m.instructions) if m and m.instructions else "–"
                    for m in row)))
    lines.append("")
    return lines


def _floor_text(name):
    return ("- %s: the floors, static programs that only read and commit. For the single-entry "
            "commands (bench/floor/floor.c): every byte of the store read once through a "
            "mapping and, for a command that changes the store, a commit with the tool's four "
            "flushes (a small journal under a temporary name, its link and the directory, one "
            "small write to the store, the journal's header zeroed); for ADD new after DEL, "
            "usage after DEL and usage after ADD, whose open compaction rewrites the chain, the "
            "commit writes the whole chain (every block where it lies), journalled first, when the "
            "tool's open changes that store at all (a new entry that sorts last leaves it as it "
            "is: then nothing is written). For MERGE (bench/floor/floor_merge.c): the store and "
            "the source read once, whole, through mappings, and a commit with the same four "
            "flushes that journals the original bytes of every 1 KiB page the tool's merge "
            "changes and writes those pages' new bytes, taken from a patch made beforehand by "
            "comparing a store with the tool's merge of it; after every run the store is "
            "checked to be the tool's result, byte for byte. The least a command can cost on "
            "this file format." % name)


def _kinds_text(kinds, sizes, shapes):
    lines = ["- kinds of store: every command runs on each kind, made once per size and checked "
             "sound by `tarvenix-inspect check` and left unchanged by a run of the tool without "
             "arguments. sitting: the store as the tool's MERGE into an empty store writes it. "
             "boots: the same entries under ids of five earlier boots, each boot a range of its "
             "own, the latest lowest, all at least 10^8 above the machine's tick (so that every "
             "id the tool makes now sorts first), loaded by `tarvenix-inspect load` in the order "
             "they were added. aged: the same boots with a history of additions and DELs behind "
             "them, replayed through the store's own code (bench/ager): about a tenth of the "
             "record space in holes and about a quarter of the index blocks out of chain order. "
             "The MERGE sources are the same for every kind; sqlite3's database does not age, "
             "but it is measured again with every kind, in the same rounds as the tool."]
    for kind in kinds:
        for size in sizes:
            shape = (shapes or {}).get(kind, {}).get(size)
            if shape:
                lines.append("- %s store of {:,} entries: %s".format(size) % (kind, shape))
    return lines


def _time_table(results, engines, sizes, compared, ours_name, timeout):
    lines = ["| command | entries | " + " | ".join(engines) + " | " + " | ".join(
        "%s / %s" % (ours_name, c) for c in compared) + " |"]
    lines += ["|---|---:|" + "---:|" * (len(engines) + len(compared))]
    for command in cases.COMMANDS:
        for size in sizes:
            row = [results.get((e, command, size)) for e in engines]
            if all(m is None for m in row):
                continue
            ratios = [_ratio(row[0], results.get((c, command, size)), timeout) for c in compared]
            lines.append("| %s | %s | %s | %s |" % (
                command, "{:,}".format(size), " | ".join(_time_cell(m, timeout) for m in row),
                " | ".join(ratios)))
    lines.append("")
    return lines


def _count_table(results, engines, sizes):
    lines = ["| command | entries | program | flushes | bytes read | bytes written | peak KiB | "
             "private KiB |",
             "|---|---:|---|---:|---:|---:|---:|---:|"]
    for command in cases.COMMANDS:
        for size in sizes:
            for engine in engines:
                m = results.get((engine, command, size))
                if m is None:
                    continue
                lines.append("| %s | %s | %s | %s |" % (command, "{:,}".format(size), engine,
                                                         " | ".join(_count_cells(m))))
    lines.append("")
    return lines


def render(results, engines, sizes, kinds, machine, runs, timeout, count_timeout,
           instructions=False, shapes=None):
    """results: {(engine name, kind, command, size): Measurement}; engines: names, the tool
    first; shapes: {kind: {size: a line on the main store's shape}}."""
    ours_name = engines[0]
    compared = [e for e in (contenders.ROLLBACK, contenders.STATIC, contenders.FLOOR)
                if e in engines]
    lines = ["# TARVENIX benchmark results", ""]
    lines += ["- %s: %s" % (key, value) for key, value in machine.items()]
    lines += ["- method: each command is its own process, started on fresh copies of the files "
              "(flushed to disk before the run); one warm-up run, then %d timed runs taken in "
              "turns with the other programs, every program of a turn on the same core and each "
              "turn on the next one, median quoted; a run longer than %g s is ended. "
              "Counts come from one separate run under strace and GNU time, ended after %g s."
              % (runs, timeout, count_timeout)]
    lines += ["- sqlite3: the shell (`sqlite3 -batch -bail`) in the rollback journal and in WAL "
              "mode, and its engine (Debian's libsqlite3, linked statically into a program that "
              "runs the same statements with one `sqlite3_exec`) in the rollback journal; "
              "`PRAGMA synchronous=FULL` everywhere."]
    lines += _kinds_text(kinds, sizes, shapes)
    if contenders.FLOOR in engines:
        lines.append(_floor_text(contenders.FLOOR))
    if contenders.WINDOWS in engines:
        lines += ["- %s: the Windows build run by `wine-run` under one persistent Wine server "
                  "(`wineserver -p`, warmed up before the first run, ended after the last), on "
                  "the same store files. Its flushes are the fsync and fdatasync calls that "
                  "strace sees in the traced process tree, which is where Wine carries out "
                  "FlushFileBuffers; its peak memory is that of the Wine process." %
                  contenders.WINDOWS]
    lines.append("")

    by_kind = {kind: {key[:1] + key[2:]: m for key, m in results.items() if key[1] == kind}
               for kind in kinds}
    lines += ["## Median wall-clock time per command (ms)", ""]
    lines += ["\"after DEL\": on the store that a DEL of the middle entry left (the database after "
              "the same DELETE); \"after ADD\": on the store that ADD new left (the database "
              "after the same INSERT). MERGE n/10: a source of a tenth of the store's size; MERGE "
              "n: a source as large as the store; half of each source's names are in the store.",
              ""]
    for kind in kinds:
        lines += ["### %s" % KIND_TITLES[kind], ""]
        lines += _time_table(by_kind[kind], engines, sizes, compared, ours_name, timeout)

    lines += ["## Flushes, bytes read and written on the store's files, peak memory", ""]
    lines += ["Flushes: fsync, fdatasync, sync_file_range (and syncfs, sync, msync) calls. Bytes: "
              "sums of read, write, pread64, pwrite64 (and the vector forms) on the files of the "
              "run directory, and the lengths of those files mapped for reading only (mmap). "
              "Peak memory: maximum resident set size in KiB, which counts the pages of a mapped "
              "store that a run looked at (the page cache). Private: the largest anonymous "
              "memory (`Anonymous` of /proc/PID/smaps_rollup) sampled every few tens of "
              "microseconds in a run of its own, the memory the program itself allocated; a "
              "lower bound of its true peak.", ""]
    for kind in kinds:
        lines += ["### %s" % KIND_TITLES[kind], ""]
        lines += _count_table(by_kind[kind], engines, sizes)
    if len(sizes) >= 2:
        lines += _growth_section(results, engines, sizes, kinds, instructions)
    problems = []
    for m in results.values():
        if m.problem and all(m is not seen for seen in problems):
            problems.append(m)
    if problems:
        lines += ["## Failed checks", ""]
        lines += ["- %s, %s, %s, %d entries: %s" % (m.engine, m.kind, m.command, m.size,
                                                     m.problem) for m in problems]
        lines.append("")
    return "\n".join(lines)
