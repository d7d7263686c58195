"""The plot: median time per command against store size, one panel per program and kind of store
(a row per kind), both axes logarithmic, drawn by gnuplot into a PNG. Its data and script are
written beside it."""

import os
import subprocess

import cases


def _data(results, engines, sizes, kinds):
    blocks = []
    for kind in kinds:
        for engine in engines:
            rows = ["# %s, %s stores: entries, then ms per command: %s" % (
                engine, kind, ", ".join(cases.COMMANDS))]
            for size in sizes:
                cells = []
                for command in cases.COMMANDS:
                    m = results.get((engine, kind, command, size))
                    cells.append("%.6g" % (m.median * 1000) if m and m.median else "NaN")
                rows.append("%d %s" % (size, " ".join(cells)))
            blocks.append("\n".join(rows))
    return "\n\n\n".join(blocks) + "\n"


def _script(data_file, png_file, engines, sizes, kinds, times):
    low, high = min(sizes) / 2.0, max(sizes) * 2.0
    # One time axis for every panel, so that the programs compare at a glance.
    y_range = "[%g:%g]" % (min(times) / 2.0, max(times) * 2.0) if times else "[*:*]"
    lines = [
        "set terminal pngcairo size %d,%d font ',10'" % (460 * len(engines), 520 * len(kinds)),
        "set output '%s'" % png_file,
        "set datafile missing 'NaN'",
        "set logscale xy",
        "set xrange [%g:%g]" % (low, high),
        "set yrange " + y_range,
        "set xlabel 'entries in the store'",
        "set ylabel 'median time (ms)'",
        "set grid",
        "set key top left",
        "set multiplot layout %d,%d title 'Time per command against store size'" % (
            len(kinds), len(engines)),
    ]
    for row, kind in enumerate(kinds):
        for column, engine in enumerate(engines):
            lines.append("set title '%s (%s stores)'" % (engine, kind))
            index = row * len(engines) + column
            # gnuplot has eight colours: the curves after them are dashed.
            curves = ["'%s' index %d using 1:%d with linespoints lw 2 dt %d title '%s'" % (
                data_file, index, number + 2, number // 8 + 1, command)
                for number, command in enumerate(cases.COMMANDS)]
            lines.append("plot " + ", \\\n     ".join(curves))
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


def draw(results, engines, sizes, kinds, out_dir, gnuplot="gnuplot"):
    """Writes results.dat, results.gp and results.png into out_dir; returns the PNG's path.
    results: {(engine, kind, command, size): Measurement}."""
    data_file = os.path.join(out_dir, "results.dat")
    script_file = os.path.join(out_dir, "results.gp")
    png_file = os.path.join(out_dir, "results.png")
    with open(data_file, "w") as out:
        out.write(_data(results, engines, sizes, kinds))
    with open(script_file, "w") as out:
        times = [m.median * 1000 for m in results.values() if m.median]
        out.write(_script(os.path.basename(data_file), os.path.basename(png_file), engines, sizes,
                          kinds, times))
    subprocess.run([gnuplot, os.path.basename(script_file)], cwd=out_dir, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return png_file
