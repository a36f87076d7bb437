#!/bin/bash
# The 1,000,000-row file of the kernel benchmark opened through the open road
# offscreen: the time until the Kanban is shown, to select a cell and to scroll a
# lane. Run by hand: bench/workspace-open.sh [ROWS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
rows="${1:-1000000}"
build="${BUILD_DIR:-$root/build}"
# The file of the kernel benchmark, made once and kept.
work="${TMPDIR:-/tmp}/zk-kernel-bench"
csv="$work/sales-$rows.csv"
mkdir -p "$work"
cmake -S "$root" -B "$build" -DZK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_workspace_open bench_kernel_load -j "${JOBS:-3}" >/dev/null
[ -f "$csv" ] || /usr/bin/python3 "$here/gen-sales-csv.py" "$csv" "$rows"
# A 10,000,000-row file passes the CSV reader's bounds: they are lifted for both runs.
echo "kernel alone:"
/usr/bin/time -f "  %e s, %M KB peak" "$build/bench/bench_kernel_load" --no-csv-limits "$csv" 2>&1 >/dev/null | tail -n 3
echo "through the open road:"
/usr/bin/time -f "  %e s, %M KB peak" "$build/bench/bench_workspace_open" --no-csv-limits "$csv"
