#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with its own display number, for the tests that need a
# real X server: focus between windows, the real file and message dialogs, screenshots.
#
#   run-under-xvfb.sh COMMAND [ARGS...]
#
# XVFB_SCREEN sets the screen (default 1280x800x24); screenshots at scale 2 need a larger one.
# Works without a terminal, without standard input and as root. No window manager runs: Qt activates
# windows itself with XSetInputFocus, and the tests wait for activation instead of assuming it.
set -euo pipefail
screen=${XVFB_SCREEN:-1280x800x24}
if ! command -v xvfb-run >/dev/null; then
  echo "run-under-xvfb.sh: xvfb-run is missing (Debian packages xvfb and xauth)" >&2
  exit 1
fi
# -a picks a free display number, so tests may run in parallel.
exec xvfb-run -a -s "-screen 0 ${screen} -nolisten tcp -noreset" "$@" </dev/null
