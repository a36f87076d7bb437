#!/usr/bin/env bash
# Loads a generated amoCRM portal (LEADS leads, default 100,000, with 20 custom
# fields each, and NOTES status-change notes, default 300,000) into a new cache
# file through the CRM table model and prints the rows written, the write time
# and the rate per table. Builds the benchmark program into $BUILD_DIR (default
# build/) with -DZK_BUILD_BENCH=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-crm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DZK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_crm_load --parallel "${JOBS:-3}" >/dev/null

"$build/bench/bench_crm_load" "$work/cache.sdb" "${LEADS:-100000}" "${NOTES:-300000}"
