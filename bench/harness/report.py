"""The results as Markdown: a header on the machine and the method, a table of median times with
the ratio to sqlite3, and a table of what each command flushed, read, wrote and held in memory."""

import cases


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


def _count_cells(m):
    if m is None or m.problem:
        return ["–"] * 4
    if m.counts is None:
        return ["timed out"] * 4 if m.timed_out else ["–"] * 4
    c = m.counts
    return [str(c.flushes), "{:,}".format(c.bytes_read), "{:,}".format(c.bytes_written),
            "{:,}".format(c.peak_kib)]


def render(results, engines, sizes, machine, runs, timeout, count_timeout):
    """results: {(engine name, command, size): Measurement}."""
    ours_name, rollback_name = engines[0], engines[1]
    lines = ["# TARVENIX benchmark results", ""]
    lines += ["- %s: %s" % (key, value) for key, value in machine.items()]
    lines += ["- method: each command is its own process, started on fresh copies of the files "
              "(flushed to disk before the run); one warm-up run, then %d timed runs taken in "
              "turns with the other programs, median quoted; a run longer than %g s is ended. Counts come from one separate run "
              "under strace and GNU time, ended after %g s." % (runs, timeout, count_timeout),
              ""]

    lines += ["## Median wall-clock time per command (ms)", ""]
    lines += ["| command | entries | " + " | ".join(engines) + " | %s / %s |" % (
        ours_name, rollback_name)]
    lines += ["|---|---:|" + "---:|" * (len(engines) + 1)]
    for command in cases.COMMANDS:
        for size in sizes:
            row = [results.get((e, command, size)) for e in engines]
            if all(m is None for m in row):
                continue
            ratio = _ratio(row[0], row[1], timeout)
            lines.append("| %s | %s | %s | %s |" % (
                command, "{:,}".format(size), " | ".join(_time_cell(m, timeout) for m in row),
                ratio))
    lines.append("")

    lines += ["## Flushes, bytes read and written on the store's files, peak memory", ""]
    lines += ["Flushes: fsync, fdatasync, sync_file_range (and syncfs, sync, msync) calls. Bytes: "
              "sums of read, write, pread64, pwrite64 (and the vector forms) on the files of the "
              "run directory. Peak memory: maximum resident set size in KiB.", ""]
    lines += ["| command | entries | program | flushes | bytes read | bytes written | peak KiB |",
              "|---|---:|---|---:|---:|---:|---:|"]
    for command in cases.COMMANDS:
        for size in sizes:
            for engine in engines:
                m = results.get((engine, command, size))
                if m is None:
                    continue
                lines.append("| %s | %s | %s | %s |" % (command, "{:,}".format(size), engine,
                                                         " | ".join(_count_cells(m))))
    problems = [m for m in results.values() if m.problem]
    if problems:
        lines += ["", "## Failed checks", ""]
        lines += ["- %s, %s, %d entries: %s" % (m.engine, m.command, m.size, m.problem)
                  for m in problems]
    lines.append("")
    return "\n".join(lines)
