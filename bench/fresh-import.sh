#!/bin/bash
# The full picture of a large JPEG scan through Import Image, each import in a fresh process, beside
# djpeg's full decode of the same file (also a fresh process), interleaved so both see the same load:
#   bench/fresh-import.sh [BUILD_DIR] [RUNS] [FILE.jpg]
# BUILD_DIR defaults to build, RUNS to 7; without FILE the 8000 × 6000 noisy chart scan is made in a
# temporary folder (bench_fresh_import --make-scan). Prints the best and the median of each, in ms:
#   djpeg       `djpeg -outfile /dev/null FILE`, the whole process
#   dialog      from the open dialog's Open until the full picture is in (bench_fresh_import FILE)
#   argument    the same file opened as the command line opens it (--argument)
#   first       from Open until the preview is on screen
# and the ratios dialog / djpeg of the bests and of the medians; last, whether the imported picture is
# byte for byte what djpeg decodes (exit status 1 if not). Under a display (DISPLAY set and
# QT_QPA_PLATFORM=xcb) the window is a real one; by default it is offscreen.
# Needs djpeg (Debian's libjpeg-turbo-progs) and `cmake --build BUILD_DIR --target bench_fresh_import`.
set -euo pipefail
build=${1:-build}
runs=${2:-7}
file=${3:-}
tool=$build/bench/bench_fresh_import
[ -x "$tool" ] || { echo "no $tool: cmake --build $build --target bench_fresh_import" >&2; exit 1; }
command -v djpeg >/dev/null || { echo "no djpeg: apt-get install libjpeg-turbo-progs" >&2; exit 1; }
status=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -z "$file" ]; then
    file=$tmp/scan-8000x6000.jpg
    "$tool" --make-scan "$file" 2>/dev/null
fi
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) * 1000 }'; }
for ((i = 0; i < runs; ++i)); do
    start=$EPOCHREALTIME
    djpeg -outfile /dev/null "$file"
    echo "djpeg $(ms "$start" "$EPOCHREALTIME")"
    "$tool" "$file" 2>/dev/null | awk '{ print "dialog", $6; print "first", $4 }'
    "$tool" --argument "$file" 2>/dev/null | awk '{ print "argument", $6 }'
done >"$tmp/times"
awk -v runs="$runs" '
    { t[$1] = t[$1] " " $2 }
    END {
        split("djpeg dialog first argument", names, " ")
        for (k = 1; k <= 4; ++k) {
            name = names[k]
            n = split(substr(t[name], 2), v, " ")
            for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] + 0 < v[i] + 0) { x = v[i]; v[i] = v[j]; v[j] = x }
            best[name] = v[1]; median[name] = v[int((n + 1) / 2)]
            printf "%-9s best %7.1f median %7.1f ms (%d runs)\n", name, v[1], median[name], n
        }
        printf "dialog / djpeg: best %.2f, median %.2f\n", best["dialog"] / best["djpeg"], median["dialog"] / median["djpeg"]
    }' "$tmp/times"
# The picture imported through the dialog is the one djpeg decodes, byte for byte.
djpeg -outfile "$tmp/djpeg.ppm" "$file"
"$tool" --ppm "$tmp/imported.ppm" "$file" >/dev/null 2>&1
if cmp -s "$tmp/djpeg.ppm" "$tmp/imported.ppm"; then
    echo "pixels: the imported picture is djpeg's, byte for byte"
else
    echo "pixels: the imported picture differs from djpeg's" >&2
    status=1
fi
exit $status
