#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset, in build-fuzz/) and runs each for a while:
#   scripts/run-fuzzers.sh [seconds per target, default 60] [target ...]
# Every file in tests/data/fuzz-regressions/<target>/ is replayed first; then the target runs on a copy
# of tests/data/fuzz-seeds/<target>/ in a temporary folder, so the repository is never written to.
# Exits non-zero on any crash, leak, timeout or excess memory, naming the input that caused it; such
# inputs are kept in build-fuzz/artifacts/<target>/ (add them to tests/data/fuzz-regressions/<target>/
# once the fault is mended).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_jpeg fuzz_png fuzz_bmp fuzz_number fuzz_pdf_structure fuzz_pdf_vector)
case $seconds in '' | *[!0-9]*) echo "usage: $0 [seconds per target] [target ...]" >&2; exit 2 ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/plotsnare-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! cmake --preset fuzz >"$work/configure.log" 2>&1; then
    cat "$work/configure.log" >&2
    exit 1
fi
if ! cmake --build --preset fuzz -j"${JOBS:-2}" >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi

export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen

# Pictures of up to 64 KiB reach every decoder path (a larger input only costs time); typed numbers are
# short.
max_len() { [ "$1" = fuzz_number ] && echo 1024 || echo 65536; }
common=(-rss_limit_mb=2048 -timeout=10)

failed=0
for target in "${targets[@]}"; do
    binary=$root/build-fuzz/fuzz/$target
    artifacts=$root/build-fuzz/artifacts/$target
    mkdir -p "$artifacts"
    [ -x "$binary" ] || { echo "$target: not built" >&2; failed=1; continue; }

    regressions=()
    if [ -d "tests/data/fuzz-regressions/$target" ]; then
        while IFS= read -r -d '' f; do regressions+=("$f"); done \
            < <(find "tests/data/fuzz-regressions/$target" -type f ! -name '*.md' -print0 | sort -z)
    fi
    if [ ${#regressions[@]} -gt 0 ]; then
        if ! "$binary" "${common[@]}" "${regressions[@]}" </dev/null >"$work/$target-replay.log" 2>&1; then
            tail -n 60 "$work/$target-replay.log" >&2
            echo "$target: a regression input fails again (see above)" >&2
            failed=1
            continue
        fi
        echo "$target: ${#regressions[@]} regression inputs pass"
    fi

    corpus=$work/$target-corpus
    mkdir -p "$corpus"
    [ -d "tests/data/fuzz-seeds/$target" ] && cp -R "tests/data/fuzz-seeds/$target/." "$corpus/"
    log=$work/$target.log
    status=0
    "$binary" "${common[@]}" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" </dev/null >"$log" 2>&1 || status=$?
    stats=$(grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | tr '\n' ' ' || true)
    if [ $status -ne 0 ]; then
        tail -n 80 "$log" >&2
        crash=$(grep -oE "(Test unit written to|written to) [^ ]+" "$log" | tail -n 1 | awk '{print $NF}' || true)
        echo "$target: FAILED (exit $status); input: ${crash:-see the log above}" >&2
        failed=1
    else
        echo "$target: ok, ${seconds}s, $(ls "$corpus" | wc -l) corpus files; $stats"
    fi
done
exit $failed
