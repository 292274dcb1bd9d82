#!/usr/bin/python3
"""Draws the search levels' PSNR against speed as docs/levels.png.

Input: the CSVs that texcodec_levels_bench and texcodec_bc7_bench write
with --csv (format, level, psnr, mpix, ratio). One panel a format: speed as
a multiple of the default search (level 0) across, logarithmic, PSNR up;
each point labelled with its level, so a level can be picked by eye. BC7's
panel has RGBA PSNR up and speed as a multiple of the DXT1 default across
(its level 0 is level 2).

    build/bench/texcodec_levels_bench --csv build/levels.csv
    build/bench/texcodec_bc7_bench --csv build/bc7.csv 5
    /usr/bin/python3 bench/levels_chart.py build/levels.csv build/bc7.csv docs/levels.png
"""

import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_rows(paths):
    rows = {}
    for path in paths:
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                rows.setdefault(row["format"], []).append(
                    (int(row["level"]), float(row["psnr"]), float(row["mpix"]), float(row["ratio"])))
    return rows


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: levels_chart.py LEVELS.csv [BC7.csv] OUT.png\n")
        return 2
    rows = read_rows(argv[1:-1])
    if not rows:
        sys.stderr.write("no rows in %s\n" % " ".join(argv[1:-1]))
        return 1
    formats = list(rows)
    columns = min(3, len(formats))
    lines = (len(formats) + columns - 1) // columns
    figure, axes = plt.subplots(lines, columns, figsize=(5.2 * columns, 4.0 * lines), squeeze=False)
    for index, name in enumerate(formats):
        ax = axes[index // columns][index % columns]
        points = sorted(rows[name])
        levels = [p for p in points if p[0] != 0]
        ax.plot([p[3] for p in levels], [p[1] for p in levels], "o-", color="tab:blue", label="levels 1 up")
        for level, psnr, mpix, ratio in points:
            colour = "tab:red" if level == 0 else "tab:blue"
            ax.plot([ratio], [psnr], "o", color=colour)
            ax.annotate("%d" % level, (ratio, psnr), textcoords="offset points", xytext=(5, 4), fontsize=9,
                        color=colour)
        base = [p for p in points if p[0] == 0]
        if base:
            ax.plot([], [], "o", color="tab:red", label="0: default (%.1f Mpix/s)" % base[0][2])
        bc7 = name == "Bc7"
        ax.set_xscale("log")
        ax.set_title("Bc7 (level 2 is the default)" if bc7 else name)
        ax.set_xlabel("speed, x the DXT1 default search (one thread)" if bc7 else
                      "speed, x the default search (one thread)")
        ax.set_ylabel("RGBA PSNR, dB" if bc7 else "PSNR, dB")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8, loc="lower left")
    for index in range(len(formats), lines * columns):
        axes[index // columns][index % columns].axis("off")
    figure.suptitle("texcodec search levels: quality against speed")
    figure.tight_layout()
    figure.savefig(argv[-1], dpi=110)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
