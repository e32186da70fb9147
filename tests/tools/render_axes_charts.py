#!/usr/bin/python3
"""Renders the axis-detection benchmark charts with their exact truth.

Each chart is a PNG and a JSON file of the same name in the output folder (default tests/data/axes).
The truth comes from the renderer's own transform: for each axis the two ends of its range, the pixel
position along the axis each maps to (picture pixels, the centre of pixel i being i + 0.5), and every
tick that carries a label, with its value and position. Renderers that are not installed are skipped with
a line on stderr; ONLY=matplotlib,gnuplot,ggplot,copies (the default) chooses among them. JPEG and
scanned-looking copies of some charts are made from the PNGs already in the folder.

    tests/tools/render_axes_charts.py [OUTPUT_FOLDER]
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "axes")
DPIS = (72, 100, 150)
WIDTH_IN, HEIGHT_IN = 4.0, 3.0

# The kinds of chart: x range and values, y range and values, which axis is logarithmic.
KINDS = {
    "negative": dict(x=(-6.0, 6.0), y=(-1.2, 1.2), f=lambda x: math.sin(x), logy=False),
    "decimals": dict(x=(0.0, 0.012), y=(0.0, 0.05), f=lambda x: 4 * x, logy=False),
    "offset": dict(x=(0.0, 10.0), y=(1000000.0, 1000500.0), f=lambda x: 1000000.0 + 45 * x, logy=False),
    "log": dict(x=(0.0, 5.0), y=(1.0, 20000.0), f=lambda x: 10 ** (x * 0.8), logy=True),
}


def write_truth(name, truth):
    with open(os.path.join(OUT, name + ".json"), "w") as f:
        json.dump(truth, f, indent=1, sort_keys=True)
        f.write("\n")


def matplotlib_charts():
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: its charts are skipped", file=sys.stderr)
        return
    styles = {"default": "default", "ggplot": "ggplot", "seaborn": "seaborn-v0_8", "classic": "classic", "bmh": "bmh"}
    for style_name, style in styles.items():
        for kind, k in KINDS.items():
            for dpi in DPIS:
                plt.style.use("default")
                plt.style.use(style)
                fig = plt.figure(figsize=(WIDTH_IN, HEIGHT_IN), dpi=dpi)
                ax = fig.add_subplot(111)
                xs = [k["x"][0] + (k["x"][1] - k["x"][0]) * i / 200 for i in range(201)]
                ax.plot(xs, [k["f"](x) for x in xs])
                ax.set_xlim(*k["x"])
                ax.set_ylim(*k["y"])
                if k["logy"]:
                    ax.set_yscale("log")
                ax.set_xlabel("time")
                ax.set_ylabel("signal")
                fig.canvas.draw()
                height = fig.canvas.get_width_height()[1]
                truth = {"renderer": "matplotlib-" + style_name, "dpi": dpi, "kind": kind}
                for axis_name, axis, lim in (("x", ax.xaxis, ax.get_xlim()), ("y", ax.yaxis, ax.get_ylim())):
                    def along(v):
                        p = ax.transData.transform((v, lim[0]) if axis_name == "x" else (ax.get_xlim()[0], v))
                        return float(p[0]) if axis_name == "x" else float(height - p[1])
                    ticks = []
                    for loc, label in zip(axis.get_majorticklocs(), axis.get_majorticklabels()):
                        if label.get_visible() and label.get_text() and min(lim) <= loc <= max(lim):
                            ticks.append([float(loc), along(loc), label.get_text()])
                    truth[axis_name] = {"scale": "log10" if axis.get_scale() == "log" else "linear",
                                        "ends": [[float(lim[0]), along(lim[0])], [float(lim[1]), along(lim[1])]],
                                        "ticks": ticks,
                                        "offset": axis.get_offset_text().get_text()}
                name = "mpl-%s-%s-%d" % (style_name, kind, dpi)
                fig.savefig(os.path.join(OUT, name + ".png"), dpi=dpi)
                plt.close(fig)
                write_truth(name, truth)


def gnuplot_charts():
    if not shutil.which("gnuplot"):
        print("gnuplot is not installed: its charts are skipped", file=sys.stderr)
        return
    for kind, k in KINDS.items():
        for dpi in DPIS:
            w, h = int(WIDTH_IN * dpi), int(HEIGHT_IN * dpi)
            name = "gnuplot-%s-%d" % (kind, dpi)
            png = os.path.join(OUT, name + ".png")
            with tempfile.TemporaryDirectory() as tmp:
                script = os.path.join(tmp, "chart.gp")
                data = os.path.join(tmp, "data.txt")
                with open(data, "w") as f:
                    for i in range(201):
                        x = k["x"][0] + (k["x"][1] - k["x"][0]) * i / 200
                        f.write("%.17g %.17g\n" % (x, k["f"](x)))
                # The font scales with the dpi as a printed chart's would.
                with open(script, "w") as f:
                    f.write('set terminal pngcairo size %d,%d font "DejaVu Sans,%g"\n' % (w, h, 10 * dpi / 100))
                    f.write('set output "%s"\n' % png)
                    f.write("set xrange [%r:%r]\nset yrange [%r:%r]\n" % (k["x"] + k["y"]))
                    if k["logy"]:
                        f.write("set logscale y\nset format y '10^{%L}'\n")
                    f.write('set xlabel "time"\nset ylabel "signal"\nunset key\n')
                    f.write('plot "%s" with lines\n' % data)
                    f.write('print GPVAL_TERM_XMIN, GPVAL_TERM_XMAX, GPVAL_TERM_YMIN, GPVAL_TERM_YMAX, '
                            'GPVAL_TERM_YSIZE / GPVAL_TERM_SCALE\n')
                out = subprocess.run(["gnuplot", script], capture_output=True, text=True, check=True)
            xmin, xmax, ymin, ymax, top = [float(v) for v in out.stderr.split()[-5:]]
            # The plot's corners in pixels counted from the lower left pixel (whose centre is 0), y upward;
            # pngcairo draws the frame and the ticks on those pixels.
            px = lambda t: t + 0.5
            py = lambda t: top - t + 0.5
            truth = {"renderer": "gnuplot", "dpi": dpi, "kind": kind,
                     "x": {"scale": "linear", "ends": [[k["x"][0], px(xmin)], [k["x"][1], px(xmax)]], "ticks": []},
                     "y": {"scale": "log10" if k["logy"] else "linear",
                           "ends": [[k["y"][0], py(ymin)], [k["y"][1], py(ymax)]], "ticks": []}}
            write_truth(name, truth)


def ggplot_charts():
    if not shutil.which("Rscript"):
        print("R is not installed: the ggplot2 charts are skipped", file=sys.stderr)
        return
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "render_axes_ggplot.R")
    for kind, k in KINDS.items():
        for dpi in DPIS:
            for theme in ("gray", "bw", "classic", "minimal"):
                name = "ggplot-%s-%s-%d" % (theme, kind, dpi)
                subprocess.run(["Rscript", script, os.path.join(OUT, name), theme, kind, str(dpi),
                                repr(k["x"][0]), repr(k["x"][1]), repr(k["y"][0]), repr(k["y"][1]),
                                "1" if k["logy"] else "0"], check=True)


def copies():
    """JPEG copies and scanned-looking copies (slightly blurred, grey paper, sensor noise, saved as JPEG)
    of a few charts; the truth is the original's, as no pixel moves."""
    from PIL import Image, ImageFilter
    import numpy as np
    rng = np.random.default_rng(34)
    for name in sorted(os.listdir(OUT)):
        if not name.endswith(".png") or "-jpeg" in name or "-scan" in name:
            continue
        base = name[:-4]
        if not (base.startswith("mpl-default-") or base.startswith("ggplot-bw-") or base.startswith("gnuplot-")):
            continue
        with open(os.path.join(OUT, base + ".json")) as f:
            truth = json.load(f)
        picture = Image.open(os.path.join(OUT, name)).convert("RGB")
        picture.save(os.path.join(OUT, base + "-jpeg.jpg"), quality=75)
        write_truth(base + "-jpeg", dict(truth, variant=" jpeg"))
        a = np.asarray(picture.filter(ImageFilter.GaussianBlur(0.6)), dtype=np.float64)
        a = a * 0.93 + 6 + rng.normal(0, 5, a.shape)
        Image.fromarray(np.clip(a, 0, 255).astype(np.uint8)).save(os.path.join(OUT, base + "-scan.jpg"), quality=85)
        write_truth(base + "-scan", dict(truth, variant=" scan"))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    only = os.environ.get("ONLY", "matplotlib,gnuplot,ggplot,copies").split(",")
    if "matplotlib" in only:
        matplotlib_charts()
    if "gnuplot" in only:
        gnuplot_charts()
    if "ggplot" in only:
        ggplot_charts()
    if "copies" in only:
        copies()
