#!/usr/bin/python3
"""Renders the extraction test charts with matplotlib and gnuplot, and writes each chart's exact truth.

Run by hand (needs python3-matplotlib and gnuplot):

    tests/tools/render_extract_charts.py tests/data/extract_charts

Writes the pictures and, for each, `<picture>.truth`: one block per series,

    series NAME MODE TIER PICKX PICKY
    x y
    ...

in picture pixels (pixel (i, j) covers [i, i + 1) x [j, j + 1), y down). MODE is curve, path or
markers; a curve or path block is its centre line densely sampled (path in drawing order, a new
`break` line where the pen lifts), a markers block the symbols' centres. PICKX PICKY is the pixel a
user's eyedropper takes the colour from: the pixel on the stroke nearest the series' colour. TIER is
clean, jpeg or scan (the error goals differ).

matplotlib's truth comes from ax.transData with path snapping off; the mapping is checked on a probe
marker first. gnuplot's comes from fixed margins (`set margins at screen`) and is checked the same way.
"""
import io
import math
import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

DPI = 100
SIZE = (5.2, 3.9)  # inches: 520 x 390 pixels
plt.rcParams["path.snap"] = False

PURPLE = (148, 103, 189)
VERMILION = (213, 94, 0)
ORANGE = (230, 159, 0)


def hexcolour(c):
    return "#%02x%02x%02x" % c


class Chart:
    def __init__(self, name):
        self.name = name
        self.series = []  # (name, mode, colour, points or list of polylines)


class Deferred:
    """Picture pixels of data points, worked out once the figure is drawn: the axes' limits settle only
    then."""

    def __init__(self, fn):
        self.fn = fn


def to_pixels(ax, fig, xs, ys):
    return Deferred(lambda: to_pixels_now(ax, fig, xs, ys))


def to_pixels_now(ax, fig, xs, ys):
    h = fig.get_size_inches()[1] * fig.dpi
    d = ax.transData.transform(np.column_stack([xs, ys]))
    return np.column_stack([d[:, 0], h - d[:, 1]])


def new_figure():
    fig = plt.figure(figsize=SIZE, dpi=DPI)
    ax = fig.add_axes([0.12, 0.12, 0.83, 0.8])
    return fig, ax


def save(fig):
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=DPI)
    plt.close(fig)
    buf.seek(0)
    return np.array(Image.open(buf).convert("RGB"))


def check_mapping():
    """A filled disc (a path, as the curves are) at a known place: its centre of darkness must fall where
    transData says."""
    fig, ax = new_figure()
    ax.set_xlim(0, 10)
    ax.set_ylim(0, 10)
    ax.axis("off")
    t = np.linspace(0, 2 * np.pi, 400)
    ax.fill(3.37 + 0.3 * np.cos(t), 6.21 + 0.4 * np.sin(t), color="black", linewidth=0)
    img = save(fig).astype(float)
    where = to_pixels_now(ax, fig, [3.37], [6.21])[0]
    dark = 255 - img.mean(axis=2)
    ys, xs = np.mgrid[0 : dark.shape[0], 0 : dark.shape[1]]
    cx = (dark * (xs + 0.5)).sum() / dark.sum()
    cy = (dark * (ys + 0.5)).sum() / dark.sum()
    err = math.hypot(cx - where[0], cy - where[1])
    if err > 0.05:
        sys.exit("matplotlib mapping is off by %.3f px" % err)


def curve_series(ax, fig, xs, ys, colour, name, mode="curve", **style):
    ax.plot(xs, ys, color=hexcolour(colour), **style)
    return (name, mode, colour, [to_pixels(ax, fig, xs, ys)])


def mpl_lines():
    charts = []
    x = np.linspace(0, 10, 2001)

    def simple(name, ys, colour, **style):
        fig, ax = new_figure()
        s = curve_series(ax, fig, x, ys, colour, "curve", **style)
        c = Chart(name)
        c.series.append(s)
        return c, fig

    c, fig = simple("mpl_thin", np.sin(x) * 3 + 0.3 * x, (31, 119, 180), linewidth=0.8)
    c.image = save(fig)
    charts.append(c)
    c, fig = simple("mpl_thick", np.cos(0.7 * x) * 2 + 0.1 * x * x, (214, 39, 40), linewidth=4)
    c.image = save(fig)
    charts.append(c)
    c, fig = simple("mpl_dashed", 0.5 * x + np.sin(2 * x), (44, 160, 44), linewidth=1.5, linestyle="--")
    c.series.append(("curve_path", "path", (44, 160, 44), c.series[0][3]))
    c.image = save(fig)
    charts.append(c)
    # Steep stretches: slopes of several pixels per pixel far from any crossing.
    c, fig = simple("mpl_steep", np.tanh(3 * (x - 5)) * 4 + np.sin(3 * x) * 0.5, (23, 190, 207), linewidth=1.5)
    c.image = save(fig)
    charts.append(c)

    # Three colours crossing one another.
    fig, ax = new_figure()
    c = Chart("mpl_crossing")
    for name, ys, colour in (
        ("red", np.sin(x), (214, 39, 40)),
        ("green", np.cos(x * 0.8), (44, 160, 44)),
        ("blue", 1 - x / 5, (31, 119, 180)),
    ):
        c.series.append(curve_series(ax, fig, x, ys, colour, name, linewidth=2))
    c.series.append(("red_path", "path", (214, 39, 40), c.series[0][3]))
    c.image = save(fig)
    charts.append(c)

    # Legend and grid; a black curve inside the black frame.
    for name, big in (("mpl_legend_grid", False), ("mpl_legend_grid_big", True)):
        fig, ax = new_figure()
        if big:
            fig.set_size_inches(80, 56)
        c = Chart(name)
        c.series.append(
            curve_series(ax, fig, x, 50 + 30 * np.sin(x / 1.7) + 2 * x, PURPLE, "purple", linewidth=1.5, label="purple")
        )
        c.series.append(
            curve_series(ax, fig, x, 20 + 8 * x - 0.5 * x * x, (0, 0, 0), "black", linewidth=1.5, label="black")
        )
        ax.grid(True)
        ax.legend(loc="upper right")
        ax.set_xlabel("Time (s)")
        ax.set_ylabel("Value")
        c.image = save(fig)
        charts.append(c)

    # Log axes.
    fig, ax = new_figure()
    c = Chart("mpl_log")
    xl = np.logspace(0, 3, 2001)
    ax.set_xscale("log")
    ax.set_yscale("log")
    c.series.append(curve_series(ax, fig, xl, 3 * xl**1.5 / (1 + xl / 50), (255, 127, 14), "power", linewidth=1.5))
    ax.grid(True, which="both", color="#dddddd")
    c.image = save(fig)
    charts.append(c)

    # A noisy measured line.
    rng = np.random.default_rng(7)
    fig, ax = new_figure()
    c = Chart("mpl_noisy")
    xn = np.linspace(0, 10, 200)
    yn = np.sin(xn / 2) + rng.normal(0, 0.015, xn.size)
    c.series.append(curve_series(ax, fig, xn, yn, (148, 103, 189), "noisy", linewidth=1.2))
    c.series.append(("noisy_path", "path", (148, 103, 189), c.series[0][3]))
    c.image = save(fig)
    charts.append(c)

    # Loops and steps: Path.
    fig, ax = new_figure()
    c = Chart("mpl_hysteresis")
    t = np.linspace(-1, 1, 1001)
    up = np.tanh(4 * (t + 0.3))
    down = np.tanh(4 * (t - 0.3))
    hx = np.concatenate([t, t[::-1]])
    hy = np.concatenate([down, up[::-1]])
    c.series.append(curve_series(ax, fig, hx, hy, (31, 119, 180), "loop", mode="path", linewidth=1.5))
    c.image = save(fig)
    charts.append(c)

    fig, ax = new_figure()
    c = Chart("mpl_lissajous")
    t = np.linspace(0, 2 * np.pi, 4001)
    c.series.append(
        curve_series(ax, fig, np.sin(3 * t + 0.5), np.sin(2 * t), (214, 39, 40), "lissajous", mode="path", linewidth=1.5)
    )
    c.image = save(fig)
    charts.append(c)

    fig, ax = new_figure()
    c = Chart("mpl_steps")
    xs = np.arange(0, 11)
    ys = np.array([1, 3, 2, 5, 4, 4.5, 2, 1, 3, 6, 5.5])
    ax.step(xs, ys, where="post", color=hexcolour((44, 160, 44)), linewidth=1.5)
    px, py = [], []
    for i in range(len(xs)):
        px.append(xs[i]), py.append(ys[i])
        if i + 1 < len(xs):
            px.append(xs[i + 1]), py.append(ys[i])
    dense_x, dense_y = [], []
    for i in range(len(px) - 1):
        for s in np.linspace(0, 1, 200, endpoint=False):
            dense_x.append(px[i] + (px[i + 1] - px[i]) * s)
            dense_y.append(py[i] + (py[i + 1] - py[i]) * s)
    dense_x.append(px[-1]), dense_y.append(py[-1])
    c.series.append(("steps", "path", (44, 160, 44), [to_pixels(ax, fig, dense_x, dense_y)]))
    c.image = save(fig)
    charts.append(c)
    return charts


def mpl_markers():
    rng = np.random.default_rng(3)
    fig, ax = new_figure()
    ax.set_xlim(0, 100)
    ax.set_ylim(0, 100)
    c = Chart("mpl_markers")
    placed = []
    for name, marker, colour in (
        ("circles", "o", ORANGE),
        ("squares", "s", (31, 119, 180)),
        ("triangles", "^", VERMILION),
        ("crosses", "x", (0, 0, 0)),
    ):
        # Apart from every marker placed so far (another colour drawn over one would hide it), then one
        # touching pair.
        pts = []
        while len(pts) < 14:
            p = rng.uniform(8, 92, size=2)
            if all(np.hypot(*(p - q)) > 7 for q in placed + pts):
                pts.append(p)
        pts.append(pts[0] + [2.2, 0.4])
        placed.extend(pts)
        pts = np.array(pts)
        ax.plot(pts[:, 0], pts[:, 1], marker, color=hexcolour(colour), markersize=7, linestyle="none")
        # Agg draws markers at whole display pixels: the centre lands at round(x) + 0.5 in picture pixels
        # (checked on probes at fractional places).
        h = fig.get_size_inches()[1] * fig.dpi

        def snapped(xs=pts[:, 0], ys=pts[:, 1]):
            at = to_pixels_now(ax, fig, xs, ys)
            return np.column_stack([np.rint(at[:, 0]) + 0.5, h - np.rint(h - at[:, 1]) + 0.5])

        c.series.append((name, "markers", colour, Deferred(snapped)))
    c.image = save(fig)
    return [c]


def gnuplot_charts(workdir):
    """gnuplot with its plot area fixed on the screen, so picture pixels follow from the axis ranges."""
    charts = []
    w, h = 520, 390
    l, r, b, t = 0.12, 0.95, 0.12, 0.92

    def pix(xs, ys, x0, x1, y0, y1):
        px = (l + (np.asarray(xs) - x0) / (x1 - x0) * (r - l)) * w
        py = (1 - (b + (np.asarray(ys) - y0) / (y1 - y0) * (t - b))) * h
        return np.column_stack([px, py])

    def run(script, out):
        full = (
            "set terminal pngcairo size %d,%d enhanced font 'DejaVu Sans,9'\nset output '%s'\n"
            "set lmargin at screen %g\nset rmargin at screen %g\nset bmargin at screen %g\n"
            "set tmargin at screen %g\n" % (w, h, out, l, r, b, t)
        ) + script
        subprocess.run(["gnuplot"], input=full.encode(), check=True)
        return np.array(Image.open(out).convert("RGB"))

    # The probe: a filled circle at a known place.
    img = run(
        "set xrange [0:10]\nset yrange [0:10]\nunset border\nunset tics\n"
        "set object 1 circle at 3.37,6.21 size 0.4 fc rgb 'black' fs solid noborder\nplot -100 notitle\n",
        os.path.join(workdir, "probe.png"),
    ).astype(float)
    dark = 255 - img.mean(axis=2)
    ys, xs = np.mgrid[0 : dark.shape[0], 0 : dark.shape[1]]
    cx = (dark * (xs + 0.5)).sum() / dark.sum()
    cy = (dark * (ys + 0.5)).sum() / dark.sum()
    where = pix([3.37], [6.21], 0, 10, 0, 10)[0]
    offset = (cx - where[0], cy - where[1])
    if math.hypot(*offset) > 0.6:
        sys.exit("gnuplot mapping is off by %.3f px" % math.hypot(*offset))

    x = np.linspace(-5, 5, 2001)
    y = np.exp(-x * x / 4) * np.cos(2 * x) * 4
    img = run(
        "set xrange [-5:5]\nset yrange [-5:5]\nset grid\nset key top right\nset samples 2000\n"
        "plot exp(-x*x/4)*cos(2*x)*4 with lines lw 2 lc rgb '#9400d3' title 'damped', "
        "x/2 with lines lw 2 lc rgb '#009e73' title 'line'\n",
        os.path.join(workdir, "gp.png"),
    )
    c = Chart("gp_damped")
    shift = np.array(offset)
    c.series.append(("damped", "curve", (148, 0, 211), [pix(x, y, -5, 5, -5, 5) + shift]))
    c.series.append(("line", "curve", (0, 158, 115), [pix(x, x / 2, -5, 5, -5, 5) + shift]))
    c.image = img
    charts.append(c)
    return charts


def rotate_blur_noise(img, degrees, rng):
    """A scanned look: turned about the centre (bilinear), blurred, with noise. Returns the picture and
    the map of picture positions."""
    h, w, _ = img.shape
    a = math.radians(degrees)
    cx, cy = w / 2, h / 2
    ys, xs = np.mgrid[0:h, 0:w]
    ox, oy = xs + 0.5 - cx, ys + 0.5 - cy
    # Output position p comes from input R^-1 (p - c) + c.
    sx = math.cos(a) * ox + math.sin(a) * oy + cx - 0.5
    sy = -math.sin(a) * ox + math.cos(a) * oy + cy - 0.5
    x0 = np.floor(sx).astype(int)
    y0 = np.floor(sy).astype(int)
    fx, fy = sx - x0, sy - y0
    src = np.pad(img.astype(float), ((1, 1), (1, 1), (0, 0)), mode="edge")

    def at(yy, xx):
        return src[np.clip(yy + 1, 0, h + 1), np.clip(xx + 1, 0, w + 1)]

    out = (
        at(y0, x0) * ((1 - fx) * (1 - fy))[..., None]
        + at(y0, x0 + 1) * (fx * (1 - fy))[..., None]
        + at(y0 + 1, x0) * ((1 - fx) * fy)[..., None]
        + at(y0 + 1, x0 + 1) * (fx * fy)[..., None]
    )
    k = np.array([1, 2, 1], float) / 4
    padded = np.pad(out, ((1, 1), (1, 1), (0, 0)), mode="edge")
    out = sum(k[i] * padded[:, i : i + w] for i in range(3))
    out = sum(k[i] * out[i : i + h] for i in range(3))
    out += rng.normal(0, 5, out.shape)
    out = np.clip(np.rint(out), 0, 255).astype(np.uint8)

    def forward(p):
        p = np.asarray(p, float)
        dx, dy = p[:, 0] - cx, p[:, 1] - cy
        return np.column_stack([math.cos(a) * dx - math.sin(a) * dy + cx, math.sin(a) * dx + math.cos(a) * dy + cy])

    return out, forward


def pick_pixel(img, polylines, colour, mode):
    """The pixel a user clicks with the eyedropper: on the stroke, nearest the series' colour."""
    pts = np.vstack(polylines) if mode != "markers" else np.asarray(polylines)
    target = np.array(colour, float)
    h, w, _ = img.shape
    best, where = 1e18, (0, 0)
    # Along a stretch in the middle third, where curves of these charts stand apart from the furniture.
    n = len(pts)
    cand = pts[n // 3 : 2 * n // 3 : max(1, n // 600)] if mode != "markers" else pts[1:2]
    for p in cand:
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                i, j = int(math.floor(p[0])) + dx, int(math.floor(p[1])) + dy
                if 0 <= i < w and 0 <= j < h:
                    d = np.sum((img[j, i].astype(float) - target) ** 2) + 0.01 * (dx * dx + dy * dy)
                    if d < best:
                        best, where = d, (i, j)
        if best < 1 and mode != "markers":
            break
    return where


def resolve(pts):
    if isinstance(pts, Deferred):
        return pts.fn()
    if isinstance(pts, list):
        return [resolve(p) for p in pts]
    return pts


def write(chart, image, outdir, fmt, tier, transform=None, quality=None):
    name = chart.name + (fmt["suffix"] if fmt else "")
    ext = "jpg" if quality else "png"
    path = os.path.join(outdir, "%s.%s" % (name, ext))
    pic = Image.fromarray(image)
    if quality:
        pic.save(path, quality=quality)
        image = np.array(Image.open(path).convert("RGB"))
    else:
        pic.save(path, optimize=True)
    with open(os.path.join(outdir, "%s.%s.truth" % (name, ext)), "w") as f:
        for sname, mode, colour, pts in chart.series:
            pts = resolve(pts)
            if mode == "markers":
                polylines = np.asarray(pts)
                if transform:
                    polylines = transform(polylines)
                px, py = pick_pixel(image, polylines, colour, mode)
                f.write("series %s %s %s %d %d\n" % (sname, mode, tier, px, py))
                for p in polylines:
                    f.write("%.3f %.3f\n" % (p[0], p[1]))
                continue
            lines = [transform(p) if transform else np.asarray(p) for p in pts]
            px, py = pick_pixel(image, lines, colour, mode)
            f.write("series %s %s %s %d %d\n" % (sname, mode, tier, px, py))
            for k, line in enumerate(lines):
                if k:
                    f.write("break\n")
                step = max(1, len(line) // 400)
                for p in list(line[::step]) + [line[-1]]:
                    f.write("%.3f %.3f\n" % (p[0], p[1]))


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "tests/data/extract_charts"
    os.makedirs(outdir, exist_ok=True)
    check_mapping()
    charts = mpl_lines() + mpl_markers()
    with tempfile.TemporaryDirectory() as tmp:
        charts += gnuplot_charts(tmp)
    rng = np.random.default_rng(11)
    for c in charts:
        if c.name == "mpl_legend_grid_big":
            continue  # rendered in the test from the small one's data would differ: kept for the bench
        write(c, c.image, outdir, None, "clean")
        if c.name in ("mpl_thin", "mpl_legend_grid", "mpl_markers", "mpl_crossing"):
            write(c, c.image, outdir, {"suffix": "_q75"}, "jpeg", quality=75)
            write(c, c.image, outdir, {"suffix": "_q50"}, "jpeg", quality=50)
        if c.name in ("mpl_legend_grid", "mpl_markers", "mpl_dashed"):
            scan, forward = rotate_blur_noise(c.image, 2.0, rng)
            write(c, scan, outdir, {"suffix": "_scan"}, "scan", transform=forward, quality=70)
    big = [c for c in charts if c.name == "mpl_legend_grid_big"][0]
    if len(sys.argv) > 2:  # the big chart for the bench, outside the committed set
        write(big, big.image, sys.argv[2], None, "clean")


if __name__ == "__main__":
    main()
