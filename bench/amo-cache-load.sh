#!/usr/bin/env bash
# Loads a report naming "Leads" and "Activities" into fresh amoCRM caches from a fake
# account on 127.0.0.1 (LEADS leads, default 100,000, and NOTES activity notes, default
# 300,000), paced by the client's own pacing and unpaced on a fake clock (RUNS: paced,
# unpaced or both), and prints the records per second against the pacing ceiling and
# the loading page's 250 lines per second, with the peak memory of each load and the
# machine's load average. Builds the benchmark program into $BUILD_DIR (default build/)
# with -DZK_BUILD_BENCH=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-amo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DZK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_amo_load --parallel "${JOBS:-3}" >/dev/null

runs=${RUNS:-both}
[ "$runs" = both ] && runs="paced unpaced"
# One process a run, so that each memory figure is its own.
for run in $runs; do
    echo "load average before the $run run: $(cut -d' ' -f1-3 /proc/loadavg)"
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_amo_load" "$work" "${LEADS:-100000}" "${NOTES:-300000}" "$run"
    echo "load average after it: $(cut -d' ' -f1-3 /proc/loadavg)"
done
