#!/usr/bin/env bash
# Loads ["Deals", "Activities"] into fresh Bitrix24 caches from a fake portal on
# 127.0.0.1 (DEALS deals, default 100,000, and ACTIVITIES activities, default 200,000),
# paced by the client's own pacing and unpaced on a fake clock (RUNS: paced, unpaced or
# both), with "MaxSpeedCRM" on and off (SPEEDS: on, off or both), and prints the records
# per second against the pacing ceiling and the loading page's 200 lines per second,
# with the peak memory of each load and the machine's load average. Builds the
# benchmark program into $BUILD_DIR (default build/) with -DZK_BUILD_BENCH=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-b24-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DZK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_b24_load --parallel "${JOBS:-2}" >/dev/null

runs=${RUNS:-both}
[ "$runs" = both ] && runs="paced unpaced"
speeds=${SPEEDS:-both}
[ "$speeds" = both ] && speeds="on off"
# One process a run, so that each memory figure is its own.
for run in $runs; do
    for speed in $speeds; do
        echo "load average before the $run run, MaxSpeedCRM $speed: $(cut -d' ' -f1-3 /proc/loadavg)"
        QT_QPA_PLATFORM=offscreen "$build/bench/bench_b24_load" "$work/$run-$speed" "${DEALS:-100000}" \
            "${ACTIVITIES:-200000}" "$run" "$speed"
        echo "load average after it: $(cut -d' ' -f1-3 /proc/loadavg)"
    done
done
