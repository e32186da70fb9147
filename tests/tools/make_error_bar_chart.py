#!/usr/bin/python3
"""Renders the error bar test chart with matplotlib and writes its truth.

    /usr/bin/python3 tests/tools/make_error_bar_chart.py tests/data/charts

writes error_bars.png and error_bars.csv: blue markers with asymmetric vertical error bars (and, on some,
horizontal ones), axes x 0..10 and y 0..100. The CSV has "xmin", "xmax", "ymin", "ymax" rows (the
value and its place on the picture as relX, relY from the top-left corner, from the renderer's own
transform), then one "point" row per marker: x, y, y_low, y_high, x_low, x_high (empty where the point
has no such bar) and the marker's place.
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# x, y, below, above, left, right (None: no horizontal bars)
POINTS = [
    (1.0, 20.0, 5.0, 12.0, None, None),
    (2.5, 35.0, 10.0, 4.0, None, None),
    (4.0, 50.0, 3.0, 18.0, 0.3, 0.8),
    (5.5, 42.0, 15.0, 7.5, None, None),
    (7.0, 66.0, 8.0, 20.0, 0.6, 0.25),
    (8.5, 80.0, 12.5, 6.0, None, None),
]


def main(folder):
    fig = plt.figure(figsize=(6.4, 4.8), dpi=100)
    ax = fig.add_axes([0.1, 0.1, 0.85, 0.85])
    ax.set_xlim(0, 10)
    ax.set_ylim(0, 100)
    blue = (0.0, 0.0, 1.0)
    for x, y, below, above, left, right in POINTS:
        xerr = None if left is None else [[left], [right]]
        ax.errorbar([x], [y], yerr=[[below], [above]], xerr=xerr, fmt="o", markersize=6, markeredgewidth=0,
                    color=blue, ecolor=blue, elinewidth=1, capsize=4, capthick=1)
    fig.canvas.draw()
    width, height = fig.canvas.get_width_height()

    def rel(x, y):
        px, py = ax.transData.transform((x, y))
        return px / width, (height - py) / height

    fig.savefig(os.path.join(folder, "error_bars.png"), dpi=100)
    with open(os.path.join(folder, "error_bars.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["kind", "x", "y", "y_low", "y_high", "x_low", "x_high", "relX", "relY"])
        for kind, x, y in [("xmin", 0, 0), ("xmax", 10, 0), ("ymin", 0, 0), ("ymax", 0, 100)]:
            out.writerow([kind, repr(float(x)), repr(float(y)), "", "", "", ""] + [repr(v) for v in rel(x, y)])
        for x, y, below, above, left, right in POINTS:
            sides = ["", ""] if left is None else [repr(x - left), repr(x + right)]
            out.writerow(["point", repr(x), repr(y), repr(y - below), repr(y + above)] + sides +
                         [repr(v) for v in rel(x, y)])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
