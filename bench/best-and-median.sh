#!/bin/bash
# Best and median real time of each benchmark over several processes, for figures on a noisy machine:
#   bench/best-and-median.sh BINARY [FILTER] [PROCESSES]
# runs BINARY PROCESSES times (3 unless given) with --benchmark_repetitions=5 and prints, for each
# benchmark, the best and the median of all the repetitions' real times.
set -euo pipefail
binary=$1
filter=${2:-.}
processes=${3:-3}
for ((i = 0; i < processes; ++i)); do
    "$binary" --benchmark_filter="$filter" --benchmark_repetitions=5 --benchmark_format=csv 2>/dev/null |
        grep '^"BM' | grep -vE '_(mean|median|stddev|cv)"'
done | awk -F, '{
    name = $1; gsub(/"/, "", name); sub(/\/(process_time|real_time).*/, "", name)
    times[name] = times[name] " " $3
} END {
    for (name in times) {
        n = split(substr(times[name], 2), t, " ")
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (t[j] + 0 < t[i] + 0) { x = t[i]; t[i] = t[j]; t[j] = x }
        printf "%s best %.1f median %.1f (%d repetitions)\n", name, t[1], t[int((n + 1) / 2)], n
    }
}'
