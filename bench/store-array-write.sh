#!/usr/bin/env bash
# Writes ROWS (default 1,000,000) rows of a 12-column model through the local
# store's array write, then imports the same rows as CSV into the same table with
# the sqlite3 shell's .import, checks that both tables hold the same rows and
# prints both rates. Builds the benchmark program into $BUILD_DIR (default build/)
# with -DZK_BUILD_BENCH=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
rows=${ROWS:-1000000}
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing (scripts/install-deps installs it)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-store-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DZK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_store_write --parallel "${JOBS:-3}" >/dev/null

"$build/bench/bench_store_write" "$work/ours.sdb" "$work/rows.csv" "$rows" | tee "$work/ours.txt"
ours=$(sed -n 's/^array write: .* in \([0-9.]*\) s.*/\1/p' "$work/ours.txt")
schema=$(sed -n 's/^schema: //p' "$work/ours.txt")

sqlite3 "$work/shell.sdb" "$schema"
start=$(date +%s.%N)
sqlite3 "$work/shell.sdb" ".import --csv --skip 1 $work/rows.csv Deals"
end=$(date +%s.%N)

read -r differing count < <(sqlite3 -separator ' ' "$work/shell.sdb" "ATTACH '$work/ours.sdb' AS ours;
  SELECT (SELECT count(*) FROM (SELECT * FROM Deals EXCEPT SELECT * FROM ours.Deals))
       + (SELECT count(*) FROM (SELECT * FROM ours.Deals EXCEPT SELECT * FROM Deals)),
         (SELECT count(*) FROM Deals);")
[ "$count" -eq "$rows" ] && [ "$differing" -eq 0 ] || { echo "the tables differ: $differing rows of $count" >&2; exit 1; }

awk -v n="$rows" -v ours="$ours" -v s="$start" -v e="$end" 'BEGIN {
  shell = e - s
  printf "sqlite3 .import: %d rows in %.3f s, %.0f rows/s\n", n, shell, n / shell
  printf "array write / .import: %.2fx\n", (n / ours) / (n / shell)
}'
