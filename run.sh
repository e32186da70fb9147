#!/usr/bin/env bash
# Installs what the build needs, builds a release build and starts Plotsnare.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLOTSNARE_BUILD_TESTS=OFF \
  -DPLOTSNARE_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target plotsnare
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Plotsnare needs a graphical display (no DISPLAY or WAYLAND_DISPLAY is set); start it from a desktop session." >&2
  exit 1
fi
exec build-release/app/plotsnare "$@"
