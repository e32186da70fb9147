#!/usr/bin/python3
"""Makes the vector chart fixtures of tests/data/vector: PDF charts of known data from several
producers, each with a JSON file of its truth (the data drawn, the axis scales and how finely the
producer writes coordinates).

Needs python3-matplotlib; R (r-base-core, ggplot2 if installed), gnuplot, pdflatex and LibreOffice
(soffice, with python3-openpyxl to write the workbook it converts) are used where they are installed,
and their charts are skipped otherwise. Run from anywhere:

    tests/tools/make_vector_charts.py [OUT_DIR]
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("pdf")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "vector")
os.makedirs(OUT, exist_ok=True)
# Fixed metadata so a run gives the same bytes.
os.environ["SOURCE_DATE_EPOCH"] = "0"


def data():
    rng = np.random.default_rng(33)
    x = np.linspace(0.0, 10.0, 61)
    return {
        "wave": (x, 3.0 * np.sin(x) - 1.0),
        "ramp": (x, 0.4 * x - 2.5 + 0.3 * np.cos(3 * x)),
        "dots": (x[::6], 2.0 + rng.normal(0.0, 0.8, len(x[::6]))),
        "bars": (x[3::12], -3.0 + 0.2 * x[3::12]),
    }


def write_truth(name, producer, series, tolerance, xlog=False, ylog=False):
    with open(os.path.join(OUT, name + ".json"), "w") as f:
        json.dump({"producer": producer, "tolerance": tolerance, "xlog": xlog, "ylog": ylog,
                   "series": [{"kind": k, "x": [float(v) for v in x], "y": [float(v) for v in y],
                               **({"error": float(e)} if e is not None else {})}
                              for k, x, y, e in series]}, f, indent=1)
        f.write("\n")


def matplotlib_chart(name, style, log=False, path=None, legend=False):
    d = data()
    # Lowered so that the drawn polyline keeps every data point (the default drops nearly collinear ones).
    with plt.style.context(style):
        matplotlib.rcParams["path.simplify_threshold"] = 1 / 36
        fig, ax = plt.subplots(figsize=(5, 3.5))
        series = []
        if log:
            x = np.linspace(1, 3, 41)
            y = 10 ** (x * 1.1 - 0.5)
            ax.loglog(10 ** x, y, "-")
            series.append(("line", 10 ** x, y, None))
            xm, ym = 10 ** x[::5], y[::5] * 3
            ax.loglog(xm, ym, "s")
            series.append(("markers", xm, ym, None))
        else:
            for key, fmt in (("wave", "-"), ("ramp", "--")):
                ax.plot(*d[key], fmt)
                series.append(("line", *d[key], None))
            ax.plot(*d["dots"], "o")
            series.append(("markers", *d["dots"], None))
            ax.errorbar(*d["bars"], yerr=0.5, fmt="none", capsize=3)
            series.append(("errorbars", *d["bars"], 0.5))
        if legend:
            ax.legend(["wave", "ramp", "dots"], loc="upper right")
        fig.savefig(path or os.path.join(OUT, name + ".pdf"), metadata={"CreationDate": None, "Producer": None})
        plt.close(fig)
    write_truth(name, "matplotlib " + matplotlib.__version__ + " " + style, series, 1e-6, log, log)


def r_chart(name, ggplot):
    if shutil.which("Rscript") is None:
        print("skipped", name, ": no Rscript")
        return False
    d = data()
    x, y = d["wave"]
    xd, yd = d["dots"]
    fmt = lambda v: ",".join(repr(float(a)) for a in v)  # noqa: E731
    pdf = os.path.join(OUT, name + ".pdf")
    if ggplot:
        script = f"""suppressPackageStartupMessages(library(ggplot2))
l <- data.frame(x=c({fmt(x)}), y=c({fmt(y)}))
p <- data.frame(x=c({fmt(xd)}), y=c({fmt(yd)}))
g <- ggplot() + geom_path(data=l, aes(x, y), colour="steelblue") + geom_point(data=p, aes(x, y), colour="firebrick")
pdf("{pdf}", width=5, height=3.5, useDingbats=FALSE)
print(g)
invisible(dev.off())
"""
    else:
        script = f"""pdf("{pdf}", width=5, height=3.5, useDingbats=FALSE)
plot(c({fmt(x)}), c({fmt(y)}), type="l", col="blue", xlab="x", ylab="y", ylim=c(-4.5, 4.5))
points(c({fmt(xd)}), c({fmt(yd)}), pch=19, col="red")
invisible(dev.off())
"""
    try:
        if subprocess.run(["Rscript", "-e", script]).returncode != 0:
            print("skipped", name, ": R failed")
            return False
    except OSError:
        return False
    # R writes coordinates to 0.01 pt: about 3e-5 of a 300 pt axis.
    write_truth(name, "R " + ("ggplot2" if ggplot else "pdf()"), [("line", x, y, None), ("markers", xd, yd, None)], 1e-4)
    return True


def gnuplot_chart(name):
    if shutil.which("gnuplot") is None:
        print("skipped", name, ": no gnuplot")
        return
    d = data()
    x, y = d["wave"]
    xd, yd = d["dots"]
    with tempfile.TemporaryDirectory() as tmp:
        for file, (a, b) in (("l.dat", (x, y)), ("p.dat", (xd, yd))):
            with open(os.path.join(tmp, file), "w") as f:
                f.writelines(f"{u!r} {v!r}\n" for u, v in zip(a, b))
        pdf = os.path.join(OUT, name + ".pdf")
        script = f"""set terminal pdfcairo size 5in,3.5in
set output "{pdf}"
unset key
set yrange [-5:5]
plot "{tmp}/l.dat" with lines lc rgb "#0060ad", "{tmp}/p.dat" with points pt 7 lc rgb "#dd181f"
"""
        subprocess.run(["gnuplot"], input=script.encode(), check=True)
    write_truth(name, "gnuplot pdfcairo", [("line", x, y, None), ("markers", xd, yd, None)], 1e-4)


def latex_chart(name):
    if shutil.which("pdflatex") is None:
        print("skipped", name, ": no pdflatex")
        return
    with tempfile.TemporaryDirectory() as tmp:
        matplotlib_chart(name, "default", path=os.path.join(tmp, "figure.pdf"))
        with open(os.path.join(tmp, "page.tex"), "w") as f:
            f.write("\\documentclass[a4paper]{article}\\usepackage{graphicx}\\pagestyle{empty}\n"
                    "\\pdfinfoomitdate=1\\pdftrailerid{}\\pdfsuppressptexinfo=-1\n"
                    "\\begin{document}Figure 1 shows the data.\\par\\medskip\n"
                    "\\includegraphics[width=0.62\\textwidth]{figure.pdf}\\end{document}\n")
        subprocess.run(["pdflatex", "-interaction=batchmode", "page.tex"], cwd=tmp, check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(tmp, "page.pdf"), os.path.join(OUT, name + ".pdf"))
    truth = json.load(open(os.path.join(OUT, name + ".json")))
    truth["producer"] = "pdfLaTeX page with a scaled matplotlib figure"
    json.dump(truth, open(os.path.join(OUT, name + ".json"), "w"), indent=1)


def libreoffice_chart(name):
    try:
        import openpyxl
        from openpyxl.chart import Reference, ScatterChart, Series
    except ImportError:
        print("skipped", name, ": no openpyxl")
        return
    if shutil.which("soffice") is None:
        print("skipped", name, ": no soffice")
        return
    x, y = data()["wave"]
    with tempfile.TemporaryDirectory() as tmp:
        wb = openpyxl.Workbook()
        ws = wb.active
        for a, b in zip(x, y):
            ws.append([float(a), float(b)])
        chart = ScatterChart()
        chart.legend = None
        series = Series(Reference(ws, min_col=2, min_row=1, max_row=len(x)),
                        Reference(ws, min_col=1, min_row=1, max_row=len(x)))
        series.marker.symbol = "none"
        series.smooth = False
        chart.series.append(series)
        chart.x_axis.scaling.min, chart.x_axis.scaling.max, chart.x_axis.majorUnit = 0, 10, 2
        chart.y_axis.scaling.min, chart.y_axis.scaling.max, chart.y_axis.majorUnit = -5, 3, 1
        chart.x_axis.delete = chart.y_axis.delete = False
        # The axes at the frame's edges, their labels below and beside it.
        chart.x_axis.crosses = chart.y_axis.crosses = "min"
        chart.width, chart.height = 16, 10
        ws.add_chart(chart, "D2")
        wb.save(os.path.join(tmp, "chart.xlsx"))
        subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", tmp, os.path.join(tmp, "chart.xlsx")],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(tmp, "chart.pdf"), os.path.join(OUT, name + ".pdf"))
    # LibreOffice places everything on its 1/100 mm grid (0.028 pt): about 1.5e-4 of this chart's data
    # range in y (195 pt), one coordinate step.
    write_truth(name, "LibreOffice Calc", [("line", x, y, None)], 2e-4)


matplotlib_chart("mpl_default", "default")
matplotlib_chart("mpl_ggplot", "ggplot")
matplotlib_chart("mpl_classic", "classic")
matplotlib_chart("mpl_log", "default", log=True)
matplotlib_chart("mpl_legend", "default", legend=True)
r_chart("r_base", False)
r_chart("r_ggplot2", True)
gnuplot_chart("gnuplot_cairo")
latex_chart("latex_scaled")
libreoffice_chart("libreoffice_calc")
