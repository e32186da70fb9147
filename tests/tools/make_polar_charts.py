#!/usr/bin/python3
"""Renders the polar test charts with matplotlib and writes their truth.

    /usr/bin/python3 tests/tools/make_polar_charts.py tests/data/charts

writes polar_<name>.png and polar_<name>.csv for two charts: "ccw" (zero to the right, angles
counter-clockwise, radius 0..10) and "compass" (zero up, clockwise, radius 0..10). (matplotlib's log
radius leaves a hole at the centre that is no value of the axis, so the log radius is tested in
core_polar_calibration_test.) Each CSV has "centre", "radius" (a point at the outer radius) and "zero" (on the zero
direction) rows, then one "point" row per marker: r, theta in degrees of the chart, and the place on the
picture as relX, relY (0..1 from the top-left corner) from the renderer's own transform. Agg draws a
marker with its centre on a whole display pixel (round(x) + 0.5 in picture pixels); a "drawn" row after
each point gives that place and the r, theta the transform gives for it, which is what the picture
shows.
"""
import csv
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

CHARTS = {
    "ccw": dict(zero="E", direction=1, rlim=(0, 10)),
    "compass": dict(zero="N", direction=-1, rlim=(0, 10)),
}
POINTS_LINEAR = [(2.5, 10), (5, 45), (7.5, 100), (9, 170), (4, 200), (6.5, 271), (8, 315), (3, 359), (1.5, 120)]


def render(folder, name, chart):
    fig = plt.figure(figsize=(4.8, 4.8), dpi=100)
    ax = fig.add_axes([0.1, 0.1, 0.8, 0.8], projection="polar")
    ax.set_theta_zero_location(chart["zero"])
    ax.set_theta_direction(chart["direction"])
    ax.set_rlim(*chart["rlim"])
    points = POINTS_LINEAR
    ax.plot([math.radians(t) for _, t in points], [r for r, _ in points], linestyle="none", marker="o",
            markersize=6, markeredgewidth=0, color=(1.0, 0.0, 0.0))
    ax.set_rlim(*chart["rlim"])
    ax.grid(True, color=(0.8, 0.8, 0.8))
    fig.canvas.draw()
    width, height = fig.canvas.get_width_height()

    def rel(theta_deg, r):
        x, y = ax.transData.transform((math.radians(theta_deg), r))
        return x / width, (height - y) / height

    fig.savefig(os.path.join(folder, "polar_%s.png" % name), dpi=100)
    low, high = chart["rlim"]
    with open(os.path.join(folder, "polar_%s.csv" % name), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["kind", "r", "theta", "relX", "relY"])
        for kind, r, t in [("centre", low, 0), ("radius", high, 60), ("zero", high, 0)]:
            out.writerow([kind, repr(float(r)), repr(float(t))] + [repr(v) for v in rel(t, r)])
        for r, t in points:
            out.writerow(["point", repr(float(r)), repr(float(t))] + [repr(v) for v in rel(t, r)])
            x, y = ax.transData.transform((math.radians(t), r))
            # The marker's centre in display units (y up): half a pixel past the rounded place.
            dx, dy = round(x) + 0.5, round(y) - 0.5
            theta, radius = ax.transData.inverted().transform((dx, dy))
            out.writerow(["drawn", repr(float(radius)), repr(math.degrees(theta) % 360),
                          repr(dx / width), repr((height - dy) / height)])
    plt.close(fig)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, chart in CHARTS.items():
        render(folder, name, chart)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/charts")
