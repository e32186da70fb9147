#!/usr/bin/env bash
# Builds everything, tests included, with AddressSanitizer and UndefinedBehaviorSanitizer (the "asan"
# preset, in build-asan/) and runs the tests that need no real X server. Any sanitizer report fails the
# test it happens in, and so this script.
#   scripts/run-sanitizers.sh [extra ctest arguments, e.g. -R picture_decoder]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"

# Leak reports from inside system libraries (fontconfig caches, Qt's plugin loader...) are suppressed
# by scripts/lsan.supp; leaks in our own code are never suppressed.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE "xvfb|workflow|packaging" "$@"
