#!/usr/bin/python3
"""Renders the date-axis test chart with matplotlib and writes its truth.

    /usr/bin/python3 tests/tools/make_date_chart.py tests/data/charts

writes date_axis.png (a scatter of red markers over 2009..2013 on a date X axis) and date_axis.csv:
one "reference" row per calibration point (the plot frame's corners, as a user would pick them) and one
"point" row per marker, each with its date (ISO 8601, UTC), its seconds since 1970 UTC, its Y value and
its place on the picture as relX, relY (0..1 from the top-left corner, the renderer's own transform).
"""
import calendar
import csv
import datetime as dt
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.dates as mdates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

UTC = dt.timezone.utc


def seconds(t):
    return calendar.timegm(t.utctimetuple()) + t.microsecond / 1e6


def main(folder):
    os.makedirs(folder, exist_ok=True)
    # Month ends, the leap day of 2012, year ends and a time of day: the places dates go wrong.
    points = [
        (dt.datetime(2009, 1, 31, tzinfo=UTC), 12.5),
        (dt.datetime(2009, 6, 30, 12, 0, tzinfo=UTC), 30.0),
        (dt.datetime(2009, 12, 31, 23, 0, tzinfo=UTC), 44.0),
        (dt.datetime(2010, 2, 28, tzinfo=UTC), 51.5),
        (dt.datetime(2010, 9, 15, 6, 30, tzinfo=UTC), 61.0),
        (dt.datetime(2011, 3, 31, tzinfo=UTC), 18.0),
        (dt.datetime(2011, 7, 1, tzinfo=UTC), 75.25),
        (dt.datetime(2012, 2, 29, tzinfo=UTC), 88.0),
        (dt.datetime(2012, 3, 1, tzinfo=UTC), 9.0),
        (dt.datetime(2012, 10, 31, 18, 0, tzinfo=UTC), 66.6),
        (dt.datetime(2013, 6, 1, tzinfo=UTC), 40.0),
        (dt.datetime(2013, 6, 30, tzinfo=UTC), 95.0),
        (dt.datetime(2013, 11, 30, tzinfo=UTC), 23.0),
    ]
    start, end = dt.datetime(2009, 1, 1, tzinfo=UTC), dt.datetime(2014, 1, 1, tzinfo=UTC)
    fig = plt.figure(figsize=(6.4, 4.0), dpi=100)
    ax = fig.add_axes([0.1, 0.12, 0.85, 0.8])
    ax.xaxis.set_major_locator(mdates.YearLocator())
    ax.xaxis.set_major_formatter(mdates.DateFormatter("%Y", tz=UTC))
    ax.plot([p[0] for p in points], [p[1] for p in points], linestyle="none", marker="o", markersize=6,
            markeredgewidth=0, color=(1.0, 0.0, 0.0))
    ax.set_xlim(start, end)
    ax.set_ylim(0, 100)
    ax.grid(True, color=(0.8, 0.8, 0.8))
    fig.canvas.draw()
    width, height = fig.canvas.get_width_height()

    def rel(t, y):
        x_disp, y_disp = ax.transData.transform((mdates.date2num(t), y))
        return x_disp / width, (height - y_disp) / height

    fig.savefig(os.path.join(folder, "date_axis.png"), dpi=100)
    with open(os.path.join(folder, "date_axis.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["kind", "iso", "seconds", "value", "relX", "relY"])
        for name, t, y in [("xMin", start, 0), ("xMax", end, 0), ("yMin", start, 0), ("yMax", start, 100)]:
            rx, ry = rel(t, y)
            out.writerow(["reference " + name, t.strftime("%Y-%m-%dT%H:%M:%S"), repr(seconds(t)), repr(float(y)),
                          repr(rx), repr(ry)])
        for t, y in points:
            rx, ry = rel(t, y)
            out.writerow(["point", t.strftime("%Y-%m-%dT%H:%M:%S"), repr(seconds(t)), repr(y), repr(rx), repr(ry)])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/charts")
