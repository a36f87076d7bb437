#!/bin/bash
# The 1,000,000-row file of the kernel benchmark opened offscreen, then its Data
# view: the tab shown and a text column sorted. Run by hand:
# bench/data-open.sh [ROWS] [TEXT-COLUMN]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
rows="${1:-1000000}"
build="${BUILD_DIR:-$root/build}"
work="${TMPDIR:-/tmp}/zk-kernel-bench"
csv="$work/sales-$rows.csv"
mkdir -p "$work"
cmake -S "$root" -B "$build" -DZK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_data_open -j "${JOBS:-2}" >/dev/null
[ -f "$csv" ] || /usr/bin/python3 "$here/gen-sales-csv.py" "$csv" "$rows"
/usr/bin/time -f "  %e s, %M KB peak" "$build/bench/bench_data_open" "$csv" ${2:+"$2"}
