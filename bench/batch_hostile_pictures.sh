#!/bin/bash
# 1,000 hostile pictures in one batch run, in a fresh process:
#   bench/batch_hostile_pictures.sh PLOTSNARE [JOBS]
# makes 1,000 damaged files from the decoders' fuzz seeds (tests/data/fuzz-seeds) and the picture suites
# (../shared/testdata): cut short, bytes flipped, header fields made huge or zero, two files spliced,
# the wrong extension; then runs `PLOTSNARE --batch` over them with a time limit and checks that it
# ended by itself (no crash, no hang), that every picture has a row, and that every failed row gives a
# reason. Prints the statuses, the most frequent reasons, the elapsed time and the peak memory.
set -euo pipefail
binary=$(realpath "$1")
jobs=${2:-8}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$root" "$work" <<'PY'
import os, random, struct, sys, zlib, json, zipfile
root, work = sys.argv[1], sys.argv[2]
seeds = []
for folder in ["tests/data/fuzz-seeds/fuzz_png", "tests/data/fuzz-seeds/fuzz_jpeg", "tests/data/fuzz-seeds/fuzz_bmp"]:
    for name in sorted(os.listdir(os.path.join(root, folder))):
        seeds.append(os.path.join(root, folder, name))
for suite in ["pngsuite", "bmpsuite", "jpeg"]:
    base = os.path.join(root, "..", "shared", "testdata", suite)
    for dirpath, _, files in sorted(os.walk(base)):
        for name in sorted(files):
            if name.lower().endswith((".png", ".bmp", ".jpg", ".jpeg")):
                seeds.append(os.path.join(dirpath, name))
def kind(data):
    if data[:8] == b"\x89PNG\r\n\x1a\n": return "png"
    if data[:2] == b"BM": return "bmp"
    if data[:2] == b"\xff\xd8": return "jpg"
    return random.choice(["png", "bmp", "jpg"])
random.seed(36)
os.makedirs(os.path.join(work, "pictures"))
blobs = [open(s, "rb").read() for s in seeds]
blobs = [b for b in blobs if b]
for i in range(1000):
    data = bytearray(random.choice(blobs))
    how = i % 6
    if how == 0:  # cut short
        data = data[: random.randrange(0, max(1, len(data)))]
    elif how == 1:  # bytes flipped
        for _ in range(random.randint(1, 20)):
            if data: data[random.randrange(len(data))] ^= 1 << random.randrange(8)
    elif how == 2:  # a header field huge or zero
        pos = random.randrange(0, min(len(data), 64)) if data else 0
        data[pos:pos + 4] = random.choice([b"\xff\xff\xff\x7f", b"\x00\x00\x00\x00", b"\x7f\xff\xff\xff"])
    elif how == 3:  # two files spliced
        other = random.choice(blobs)
        data = data[: len(data) // 2] + other[len(other) // 2:]
    elif how == 4:  # the wrong extension
        pass
    else:  # noise after a good start
        data = data[:32] + bytes(random.randrange(256) for _ in range(random.randint(0, 4000)))
    ext = kind(bytes(data))
    if how == 4: ext = {"png": "jpg", "jpg": "bmp", "bmp": "png"}[ext]
    open(os.path.join(work, "pictures", "hostile-%04d.%s" % (i, ext)), "wb").write(data)
# The template: a small white PNG, calibrated, one curve recipe.
def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
w, h = 40, 30
raw = b"".join(b"\x00" + b"\xff" * (3 * w) for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
project = {"format": "plotsnare-project", "version": 2,
           "picture": {"file": "picture.png", "type": "png", "width": w, "height": h},
           "calibration": {"xScale": "linear", "yScale": "linear",
                           "xMin": {"value": 0, "ref": [0.1, 0.9]}, "xMax": {"value": 10, "ref": [0.9, 0.9]},
                           "yMin": {"value": 0, "ref": [0.1, 0.9]}, "yMax": {"value": 5, "ref": [0.1, 0.1]}},
           "lines": [{"name": "L", "color": "#ff0000", "width": 1, "style": "solid", "points": []}],
           "currentLine": 0,
           "recipes": [{"line": "L", "mode": "curve", "color": "#ff0000", "tolerance": 60, "spacing": 10, "area": None, "seed": None}]}
with zipfile.ZipFile(os.path.join(work, "template.plotsnare"), "w") as z:
    z.writestr("project.json", json.dumps(project))
    z.writestr("picture.png", png)
PY
status=0
QT_QPA_PLATFORM=offscreen /usr/bin/time -o "$work/time" -f "elapsed %e s, peak memory %M KB" \
    timeout 900 "$binary" --batch "$work/template.plotsnare" --out "$work/out" -j "$jobs" "$work/pictures" \
    2>"$work/stderr" || status=$?
cat "$work/time"
echo "exit status $status (124: hung and stopped; above 128: a signal)"
python3 - "$work/out/manifest.csv" "$status" <<'PY'
import csv, collections, sys, re
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
counts = collections.Counter(r["status"] for r in rows)
print("rows: %d; %s" % (len(rows), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
silent = [r["picture"] for r in rows if r["status"] == "failed" and not r["warnings"].strip()]
print("failed without a reason: %d" % len(silent))
reasons = collections.Counter(re.sub(r'"[^"]*"', '"…"', r["warnings"])[:110] for r in rows if r["status"] == "failed")
for reason, n in reasons.most_common(8): print("  %4d  %s" % (n, reason))
ok = len(rows) == 1000 and not silent and int(sys.argv[2]) in (0, 1, 3)
sys.exit(0 if ok else 1)
PY
