#!/usr/bin/env bash
# Starts the real program on the X display in $DISPLAY, waits until its main window is there, quits it
# through the menu item File > Exit as a user would, and expects exit status 0.
#
#   smoke_test.sh PATH/TO/plotsnare        (run-under-xvfb.sh provides the display)
#
# Needs xdotool (Debian package xdotool).
set -euo pipefail
program=${1:?usage: smoke_test.sh PATH/TO/plotsnare}
title='Plotsnare (by Orvel) (20151029)'
: "${DISPLAY:?no X display: run me through run-under-xvfb.sh}"
command -v xdotool >/dev/null || { echo "smoke_test.sh: xdotool is missing (Debian package xdotool)" >&2; exit 1; }

log=$(mktemp)
# A data folder of its own: no recovery file of an earlier run is offered at the start.
data=$(mktemp -d)
trap 'rm -rf "$log" "$data"' EXIT
XDG_DATA_HOME=$data QT_QPA_PLATFORM=xcb "$program" >"$log" 2>&1 &
pid=$!
fail() {
  echo "FAIL: $*" >&2
  echo "--- program output ---" >&2
  cat "$log" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}
# Polls "$@" every 0.1 s, for at most $1 tenths of a second.
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

window=''
# The window of that exact title (xdotool takes a regular expression: escape the parentheses).
find_main_window() {
  local pattern=${title//(/\\(}
  pattern=${pattern//)/\\)}
  window=$(xdotool search --onlyvisible --name "^${pattern}\$" 2>/dev/null | head -n1)
  [ -n "$window" ]
}
wait_for 300 find_main_window || fail "no window titled \"$title\" within 30 s"
echo "main window: $window ($(xdotool getwindowname "$window"))"

# Open the File menu with a click on its title at the left end of the menu bar, then choose its last
# item, "Exit", from the keyboard (the open menu holds the keyboard).
menu_open() { [ "$(xdotool search --onlyvisible --class plotsnare 2>/dev/null | wc -l)" -gt 1 ]; }
xdotool mousemove --window "$window" 18 10 click 1
wait_for 50 menu_open || fail "the File menu did not open"
xdotool key --clearmodifiers Up
xdotool key --clearmodifiers Return

# The program ends by itself; give it 20 s.
for ((i = 0; i < 200; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 20 s after File > Exit"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after File > Exit"
echo "PASS: started, showed \"$title\", ended through File > Exit with status 0"
