#!/usr/bin/env bash
# Crash recovery with the real program on the X display in $DISPLAY: work left by a killed process is
# offered at the next start, and restored work is written again so that a second kill -9 loses nothing.
#
#   project_recovery_test.sh PATH/TO/plotsnare FIXTURE.plotsnare     (run-under-xvfb.sh gives the display)
#
# Needs xdotool (Debian package xdotool).
set -euo pipefail
program=${1:?usage: project_recovery_test.sh PATH/TO/plotsnare FIXTURE.plotsnare}
fixture=${2:?usage: project_recovery_test.sh PATH/TO/plotsnare FIXTURE.plotsnare}
: "${DISPLAY:?no X display: run me through run-under-xvfb.sh}"
command -v xdotool >/dev/null || { echo "project_recovery_test.sh: xdotool is missing" >&2; exit 1; }

home=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=xcb
folder=$XDG_DATA_HOME/Plotsnare
mkdir -p "$folder"
log=$home/log

fail() {
  echo "FAIL: $*" >&2
  echo "--- windows ---" >&2
  for w in $(xdotool search --name . 2>/dev/null); do echo "$w $(xdotool getwindowname "$w" 2>/dev/null)" >&2; done
  ls -la "$folder" >&2 || true
  ps -o pid,stat,cmd -p "$pid" >&2 || true
  echo "--- program output ---" >&2
  cat "$log" >&2 || true
  exit 1
}
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
restored_title() { xdotool search --onlyvisible --name 'unsaved-chart\.png\*$' >/dev/null 2>&1; }
own_recovery_file() { [ -s "$folder/recovery-$pid.plotsnare" ]; }

# Start after a crash: answer the recovery question with Return (Restore) until the unsaved work is in
# the title, then wait for the program's own recovery file.
answer_restore() {
  restored_title && return 0
  local question
  question=$(xdotool search --onlyvisible --name '^Plotsnare$' 2>/dev/null | head -n1) || true
  [ -n "$question" ] && xdotool key --window "$question" Return 2>/dev/null
  return 1
}
start_and_restore() {
  "$program" >"$log" 2>&1 &
  pid=$!
  wait_for 600 answer_restore || fail "the work was not restored within 60 s (expected \"...unsaved-chart.png*\")"
  wait_for 150 own_recovery_file || fail "no recovery file of process $pid within 15 s"
}

# A crash left its work behind (a process id no program has).
cp "$fixture" "$folder/recovery-2147483646.plotsnare"
start_and_restore
[ ! -e "$folder/recovery-2147483646.plotsnare" ] || fail "the offered recovery file is still there"
first=$pid
kill -9 "$first"
wait "$first" 2>/dev/null || true
[ -s "$folder/recovery-$first.plotsnare" ] || fail "kill -9 took the recovery file with it"

# The next start offers what the killed program had.
start_and_restore
[ ! -e "$folder/recovery-$first.plotsnare" ] || fail "the killed program's recovery file is still there"
echo "PASS: work restored after kill -9, twice"
