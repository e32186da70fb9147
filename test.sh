#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test: the unit and widget tests,
# the whole workflows in a virtual X server, then the test suite again under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, then a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
echo "== Tests under the sanitizers"
JOBS=$jobs scripts/run-sanitizers.sh
echo "== Fuzzing (${FUZZ_SECONDS:-60} s a target)"
JOBS=$jobs scripts/run-fuzzers.sh "${FUZZ_SECONDS:-60}"
