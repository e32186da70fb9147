#!/bin/sh
# Started without a display, the program says so on stderr and ends with status 1 (Qt alone would
# abort with a message about its platform plugin).
program="$1"
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 1 ]; then echo "exit status $status, expected 1: $err"; exit 1; fi
case "$err" in
  *"there is no display to show the window on"*) ;;
  *) echo "unexpected message: $err"; exit 1 ;;
esac
# The exports without a window still need no display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>&1)
[ $? -eq 0 ] || { echo "--help failed without a display: $out"; exit 1; }
echo "ok"
