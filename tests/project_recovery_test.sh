#!/usr/bin/env bash
# Crash recovery with the real program on the X display in $DISPLAY: work left by a killed process is
# offered at the next start, and restored work is written again so that a second kill -9 loses nothing.
# Where the system lets us, each start runs as process 1 of a process namespace of its own, as in a
# container: every run then has the same process id, and the work of the run before is still offered.
#
#   project_recovery_test.sh PATH/TO/plotsnare FIXTURE.plotsnare     (run-under-xvfb.sh gives the display)
#
# Needs xdotool (Debian package xdotool); unshare (util-linux) and root for the runs as process 1.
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
# The run folders whose work is written: recovery-<id>/picture-<n>/project.json.
runs_with_work() {
  local work
  for work in "$folder"/recovery-*/picture-*/project.json; do
    if [ -s "$work" ]; then dirname "$(dirname "$work")"; fi
  done | sort -u
}
# The program's own run folder: one with work that was not there before it started.
own_run() {
  local run
  for run in $(runs_with_work); do
    grep -qxF "$run" <<<"$before" || { echo "$run"; return 0; }
  done
  return 1
}
own_recovery_file() { own_run >/dev/null; }

# Start after a crash: answer the recovery question with Return (Restore) until the unsaved work is in
# the title, then wait for the program's own recovery file.
answer_restore() {
  restored_title && return 0
  local question
  question=$(xdotool search --onlyvisible --name '^Plotsnare$' 2>/dev/null | head -n1) || true
  [ -n "$question" ] && xdotool key --window "$question" Return 2>/dev/null
  return 1
}
# As process 1 where we may: unshare forks and waits, the program is its only child ($child).
as_process_one=false
if unshare --pid --fork --mount-proc true 2>/dev/null; then as_process_one=true; fi
program_child() { child=$(pgrep -P "$pid" 2>/dev/null | head -n1) && [ -n "$child" ]; }
start_and_restore() {
  before=$(runs_with_work)
  if $as_process_one; then
    unshare --pid --fork --mount-proc --kill-child "$program" >"$log" 2>&1 &
    pid=$!
    wait_for 100 program_child || fail "unshare started no program"
  else
    "$program" >"$log" 2>&1 &
    pid=$!
    child=$pid
  fi
  wait_for 600 answer_restore || fail "the work was not restored within 60 s (expected \"...unsaved-chart.png*\")"
  wait_for 150 own_recovery_file || fail "no recovery file of the new run within 15 s"
  run=$(own_run)
}
program_gone() { ! kill -0 "$child" 2>/dev/null; }
# kill -9 of the program itself (unshare, its parent, ends with it).
crash() {
  kill -9 "$child"
  wait "$pid" 2>/dev/null || true
  wait_for 50 program_gone || fail "the program did not end after kill -9"
}

# A crash of the earlier release left its work behind, one archive named by its process id: process 1
# when the next start is process 1 too (its own id), else an id no program has.
if $as_process_one; then old=$folder/recovery-1.plotsnare; else old=$folder/recovery-2147483646.plotsnare; fi
cp "$fixture" "$old"
start_and_restore
[ ! -e "$old" ] || fail "the offered recovery file $old is still there"
first=$run
crash
[ -s "$first/picture-1/project.json" ] || fail "kill -9 took the recovery file with it"

# The next start (the same process id, where it runs as process 1) offers what the killed program had.
start_and_restore
[ ! -e "$first" ] || fail "the killed program's recovery file $first is still there"
[ "$run" != "$first" ] || fail "the new run writes into the killed run's folder"
if $as_process_one; then
  echo "PASS: work restored after kill -9, twice, each run as process 1"
else
  echo "PASS: work restored after kill -9, twice (unshare refused: runs not as process 1)"
fi
