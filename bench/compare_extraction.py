#!/usr/bin/python3
"""Extract beside a peer's algorithms on the chart set of tests/data/extract_charts.

    cmake --build --preset dev --target extract_points
    bench/compare_extraction.py [--build build] [--peer ../shared/peers/webplotdigitizer] [--markdown]

Every series is extracted with the colour of its eyedropper pixel, tolerance 60, the whole picture:
Plotsnare in the mode a user would choose (Curve, Path or Markers, the click as the seed, a point every
5 px), the peer (WebPlotDigitizer, run headless by its own runner on the same pixels, colour and
tolerance) with "X Step w/ Interpolation" and "Averaging Window" for curves, "Averaging Window" for
paths and "Blob Detector" for markers. Needs python3-numpy, python3-pil and nodejs.

For each: points, error to the truth (median, 95th percentile, max, px), coverage (curves: of the X
range, a point within 0.6 of the tool's own step; paths: of the length, a point within 0.6 step + 1 px),
wrong points (farther than 3 px), time (ms, best of three); markers: found, right (within 3 px, each
true marker once), recall, precision.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SET = os.path.join(ROOT, "tests", "data", "extract_charts")


def load_truths():
    out = []
    for name in sorted(os.listdir(SET)):
        if not name.endswith(".truth"):
            continue
        series = None
        for line in open(os.path.join(SET, name)):
            w = line.split()
            if not w:
                continue
            if w[0] == "series":
                series = {"picture": name[:-6], "name": w[1], "mode": w[2], "tier": w[3],
                          "pick": (int(w[4]), int(w[5])), "lines": [[]]}
                out.append(series)
            elif w[0] == "break":
                series["lines"].append([])
            else:
                series["lines"][-1].append((float(w[0]), float(w[1])))
    return out


def segment_distances(points, lines):
    p = np.asarray(points, float)
    best = np.full(len(p), np.inf)
    for line in lines:
        a = np.asarray(line[:-1], float)
        b = np.asarray(line[1:], float)
        ab = b - a
        len2 = np.maximum((ab ** 2).sum(1), 1e-12)
        t = np.clip(((p[:, None, :] - a[None]) * ab[None]).sum(2) / len2[None], 0, 1)
        d = np.hypot(*(p[:, None, :] - (a[None] + t[..., None] * ab[None])).transpose(2, 0, 1))
        best = np.minimum(best, d.min(1))
    return best


def own_step(points, mode):
    p = np.asarray(points, float)
    if len(p) < 2:
        return 5.0
    if mode == "curve":
        xs = np.sort(p[:, 0])
        d = np.diff(xs)
        d = d[d > 0]
        return float(np.median(d)) if len(d) else 5.0
    d = np.hypot(*(p[:, None, :] - p[None]).transpose(2, 0, 1))
    np.fill_diagonal(d, np.inf)
    return float(np.median(d.min(1)))


def coverage(series, points):
    if not len(points):
        return 0.0
    p = np.asarray(points, float)
    step = max(5.0, own_step(points, series["mode"]))
    if series["mode"] == "curve":
        allx = np.concatenate([np.asarray(l)[:, 0] for l in series["lines"]])
        xs = np.arange(allx.min(), allx.max() + 1e-9, 0.25)
        near = np.abs(xs[:, None] - p[None, :, 0]).min(1)
        return float((near <= 0.6 * step).mean())
    samples = []
    for line in series["lines"]:
        l = np.asarray(line, float)
        for a, b in zip(l[:-1], l[1:]):
            n = max(1, int(np.hypot(*(b - a)) / 0.5))
            samples.append(a + (b - a) * (np.arange(n)[:, None] / n))
    s = np.vstack(samples)
    near = np.hypot(*(s[:, None, :] - p[None]).transpose(2, 0, 1)).min(1)
    return float((near <= 0.6 * step + 1).mean())


def marker_score(series, points):
    truth = np.asarray(series["lines"][0], float)
    taken = np.zeros(len(truth), bool)
    right = 0
    for q in points:
        d = np.hypot(*(truth - np.asarray(q)).T)
        d[taken] = np.inf
        i = int(np.argmin(d))
        if d[i] <= 3:
            taken[i] = True
            right += 1
    return right


def run_ours(build, series):
    exe = os.path.join(build, "bench", "extract_points")
    out = subprocess.run([exe, os.path.join(SET, series["picture"]), series["mode"], str(series["pick"][0]),
                          str(series["pick"][1]), "60", "5"], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def run_peer(peer, series, algo, rgba_cache):
    path = os.path.join(SET, series["picture"])
    if path not in rgba_cache:
        img = Image.open(path).convert("RGB")
        rgb = np.array(img)
        fd, raw = tempfile.mkstemp(suffix=".rgba")
        os.close(fd)
        rgba = np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)])
        rgba.tofile(raw)
        rgba_cache[path] = (raw, rgb)
    raw, rgb = rgba_cache[path]
    h, w, _ = rgb.shape
    r, g, b = (int(v) for v in rgb[series["pick"][1], series["pick"][0]])
    out = subprocess.run(["node", os.path.join(peer, "run_wpd.js"), raw, str(w), str(h), algo, str(r), str(g),
                          str(b), "60", "0", "0", str(w), str(h)], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def measure(series, result):
    pts = result["points"]
    row = {"points": len(pts), "ms": result["ms"]}
    if series["mode"] == "markers":
        right = marker_score(series, pts)
        n = len(series["lines"][0])
        row.update(right=right, recall=right / n, precision=right / len(pts) if pts else 0.0,
                   wrong=len(pts) - right)
        return row
    if not pts:
        row.update(median=float("nan"), p95=float("nan"), max=float("nan"), coverage=0.0, wrong=0)
        return row
    d = segment_distances(pts, series["lines"])
    row.update(median=float(np.median(d)), p95=float(np.quantile(d, 0.95)), max=float(d.max()),
               coverage=coverage(series, pts), wrong=int((d > 3).sum()))
    return row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--peer", default=os.path.join(ROOT, "..", "shared", "peers", "webplotdigitizer"))
    ap.add_argument("--summary", action="store_true", help="one row per series: Plotsnare beside each peer")
    args = ap.parse_args()
    peers = {"curve": ["xstep", "avgwin"], "path": ["avgwin"], "markers": ["blob"]}
    cache = {}
    rows = []
    for s in load_truths():
        label = "%s %s" % (s["picture"], s["name"])
        rows.append((label, s, "Plotsnare " + s["mode"], measure(s, run_ours(args.build, s))))
        for algo in peers[s["mode"]]:
            rows.append((label, s, "peer " + algo, measure(s, run_peer(args.peer, s, algo, cache))))
    for raw, _ in cache.values():
        os.remove(raw)

    if args.summary:
        print("| series | mode | Plotsnare: median / p95 / max px | coverage | wrong | ms | peers: coverage, wrong |")
        print("| --- | --- | --- | ---: | ---: | ---: | --- |")
        for label, s, tool, r in rows:
            if not tool.startswith("Plotsnare"):
                continue
            peers_of = [(t, q) for l, _, t, q in rows if l == label and not t.startswith("Plotsnare")]
            if s["mode"] == "markers":
                ours = "found %d, recall %.2f, precision %.2f" % (r["points"], r["recall"], r["precision"])
                theirs = "; ".join("%s %.2f, %d" % (t[5:], q["recall"], q["wrong"]) for t, q in peers_of)
                print("| %s | markers | %s | | %d | %.1f | %s |" % (label, ours, r["wrong"], r["ms"], theirs))
            else:
                theirs = "; ".join("%s %.3f, %d" % (t[5:], q["coverage"], q["wrong"]) for t, q in peers_of)
                print("| %s | %s | %.2f / %.2f / %.2f | %.3f | %d | %.1f | %s |" % (
                    label, s["mode"], r["median"], r["p95"], r["max"], r["coverage"], r["wrong"], r["ms"], theirs))
        rows_to_print = []
    else:
        rows_to_print = rows
        print("| series | tool | points | median | p95 | max | coverage / recall | wrong | ms |")
        print("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    for label, s, tool, r in rows_to_print:
        if s["mode"] == "markers":
            print("| %s | %s | %d | | | | %.2f (precision %.2f) | %d | %.1f |" % (
                label, tool, r["points"], r["recall"], r["precision"], r["wrong"], r["ms"]))
        else:
            print("| %s | %s | %d | %.2f | %.2f | %.2f | %.3f | %d | %.1f |" % (
                label, tool, r["points"], r["median"], r["p95"], r["max"], r["coverage"], r["wrong"], r["ms"]))
    # Where Plotsnare is less complete than a peer or has as many wrong points or more.
    worse = []
    by_series = {}
    for label, s, tool, r in rows:
        by_series.setdefault(label, []).append((tool, r, s))
    for label, entries in by_series.items():
        ours = entries[0][1]
        mode = entries[0][2]["mode"]
        for tool, r, _ in entries[1:]:
            ours_c = ours["recall"] if mode == "markers" else ours["coverage"]
            their_c = r["recall"] if mode == "markers" else r["coverage"]
            if ours_c + 1e-9 < their_c or (ours["wrong"] >= r["wrong"] and ours["wrong"] > 0):
                worse.append("%s: against %s" % (label, tool))
    print()
    print("Series where Plotsnare is less complete or not fewer wrong points: %d of %d" % (len(worse), len(by_series)))
    for w in worse:
        print("- " + w)


if __name__ == "__main__":
    sys.exit(main())
