#!/bin/bash
# The command line's CSV export of a small project over a huge picture, in a fresh process:
#   bench/export_points_of_a_huge_picture.sh PLOTSNARE
# makes a project of a few MB holding a deflated 20,000 × 20,000 white BMP (1.2 GB inflated) and three
# points, then prints the elapsed time and the peak memory of `PLOTSNARE --export-csv` on it, and the
# largest file the export left or used in the temporary folder.
set -euo pipefail
binary=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/huge.plotsnare" <<'PY'
import struct, sys, zipfile
w = h = 20000
stride = (w * 3 + 3) // 4 * 4
header = b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0)
project = """{
  "format": "plotsnare-project",
  "version": 1,
  "picture": { "file": "picture.bmp", "type": "bmp", "width": 20000, "height": 20000 },
  "calibration": {
    "xScale": "linear", "yScale": "linear",
    "xMin": { "value": 0, "ref": [0.1, 0.9] },
    "xMax": { "value": 10, "ref": [0.9, 0.9] },
    "yMin": { "value": 0, "ref": [0.1, 0.9] },
    "yMax": { "value": 5, "ref": [0.1, 0.1] }
  },
  "lines": [ { "name": "L", "color": "#00ff00", "width": 1, "style": "solid",
               "points": [[0.2, 0.5], [0.5, 0.5], [0.8, 0.3]] } ],
  "currentLine": 0
}
"""
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(zipfile.ZipInfo("project.json"), project, zipfile.ZIP_DEFLATED)
    info = zipfile.ZipInfo("picture.bmp")
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, "w", force_zip64=True) as f:
        f.write(header)
        row = b"\xff" * stride
        for _ in range(h):
            f.write(row)
PY
echo "project: $(stat -c %s "$work/huge.plotsnare") bytes"
mkdir "$work/tmp"
TMPDIR="$work/tmp" /usr/bin/time -f "elapsed %e s, peak memory %M KB, exit %x" \
    "$binary" --export-csv "$work/out.csv" "$work/huge.plotsnare" || true
echo "CSV: $(wc -l <"$work/out.csv" 2>/dev/null || echo 0) lines; files left in the temporary folder: $(find "$work/tmp" -type f | wc -l)"
