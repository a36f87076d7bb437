#!/bin/bash
# The 1,000,000-row file of the kernel benchmark opened and its tab closed, several times,
# through the open road offscreen: the resident size after each open and close.
# Run by hand: bench/workspace-memory.sh [ROWS] [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
rows="${1:-1000000}"
build="${BUILD_DIR:-$root/build}"
work="${TMPDIR:-/tmp}/zk-kernel-bench"
csv="$work/sales-$rows.csv"
mkdir -p "$work"
cmake -S "$root" -B "$build" -DZK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_workspace_memory -j "${JOBS:-3}" >/dev/null
[ -f "$csv" ] || /usr/bin/python3 "$here/gen-sales-csv.py" "$csv" "$rows"
"$build/bench/bench_workspace_memory" "$csv" "${2:-4}"
