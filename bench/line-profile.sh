#!/bin/bash
# Profiles kalvo32 while line_bench measures its CPU per call: for each kalvo32 that
# line_bench starts (only its own children), `perf record -g` is attached DELAY seconds after
# the start, for SECONDS seconds; with ROWS journal lines the list is loaded within the
# first second, the 5 s idle time follows and then the 100 calls of 10 s. The figures of
# line_bench are printed at the end; the profiles are OUT/run1.data (empty journal, shown),
# run2 (long journal, shown), run3 and run4 (the same, minimized).
#   bench/line-profile.sh [OUT=/tmp/kalvo-profile] [ROWS=100000] [DELAY=7] [SECONDS=9]
#   perf report -i /tmp/kalvo-profile/run2.data --children
set -eu
out=${1:-/tmp/kalvo-profile}
rows=${2:-100000}
delay=${3:-7}
seconds=${4:-9}
build=${KALVO_BUILD_DIR:-$(pwd)/build}
mkdir -p "$out"
KALVO_BUILD_DIR=$build "$build/bench/line_bench" --no-latency --no-rates --rows "$rows" \
  >"$out/line_bench.out" 2>&1 &
bench=$!
seen=" "
n=0
while kill -0 "$bench" 2>/dev/null; do
  for pid in $(pgrep -P "$bench" -x kalvo32 || true); do
    case "$seen" in *" $pid "*) continue ;; esac
    seen="$seen$pid "
    n=$((n + 1))
    (sleep "$delay" && perf record -F 2000 -g --call-graph dwarf,16384 -o "$out/run$n.data" \
      -p "$pid" -- sleep "$seconds" >"$out/perf$n.log" 2>&1) &
  done
  sleep 0.1
done
wait
cat "$out/line_bench.out"
