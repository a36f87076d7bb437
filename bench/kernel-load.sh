#!/usr/bin/env bash
# The load of a sales-like ';' CSV file (bench/gen-sales-csv.py: ID, two dates, amount,
# ten text columns, four numeric columns, a list column, a stage) to a full analysis,
# against the same figures by pandas, the sqlite3 shell and DuckDB (one thread and all
# threads): per cluster of every column the current count, sum, minimum and maximum of
# the amount and the base count and sum (bench/kernel-load/engines.py says which).
# Ours runs on all threads ("ours") and on one ("ours-1", --threads 1).
# Checks that every engine's figures equal both of ours on the 100,000-row file, then prints
# time and peak memory at 100,000 and 1,000,000 rows and the ratios to DuckDB on one
# thread. Run by hand, never by CI; installs what it needs (python3-pandas, the npm
# package @duckdb/node-api under $DUCKDB_DIR, default /tmp/zk-duckdb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/bench/kernel-load
work=${TMPDIR:-/tmp}/zk-kernel-bench
duckdb_dir=${DUCKDB_DIR:-/tmp/zk-duckdb}
sizes=${SIZES:-"100000 1000000"}
mkdir -p "$work"

if ! /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-pandas >/dev/null
fi
command -v sqlite3 >/dev/null || "$root/scripts/install-deps"
if [ ! -d "$duckdb_dir/node_modules/@duckdb/node-api" ]; then
  mkdir -p "$duckdb_dir"
  (cd "$duckdb_dir" && { [ -f package.json ] || npm init -y >/dev/null; } &&
    npm install --no-audit --no-fund @duckdb/node-api >/dev/null)
fi
cp "$here/duckdb.mjs" "$duckdb_dir/run.mjs"

BUILD_DIR=${BUILD_DIR:-$root/build} JOBS=${JOBS:-3} "$root/scripts/build" -DZK_BUILD_BENCH=ON >/dev/null
ours=${BUILD_DIR:-$root/build}/bench/bench_kernel_load

# engine name, command; each writes the figures to $out.
run() {
  local name=$1 csv=$2 out=$3
  case $name in
    ours) "$ours" "$csv" "$out" 2>>"$work/ours.log" ;;
    ours-1) "$ours" --threads 1 "$csv" "$out" 2>>"$work/ours.log" ;;
    pandas) /usr/bin/python3 "$here/engines.py" pandas "$csv" "$out" ;;
    sqlite3) sqlite3 :memory: <"$work/sqlite.sql" >/dev/null ;;
    duckdb-1) node "$duckdb_dir/run.mjs" "$work/duckdb.sql" 1 ;;
    duckdb-all) node "$duckdb_dir/run.mjs" "$work/duckdb.sql" 0 ;;
  esac
}
engines="ours ours-1 pandas sqlite3 duckdb-1 duckdb-all"
declare -A seconds memory
for rows in $sizes; do
  csv=$work/sales-$rows.csv
  [ -f "$csv" ] || /usr/bin/python3 "$root/bench/gen-sales-csv.py" "$csv" "$rows"
  for name in $engines; do
    out=$work/figures-$name-$rows.txt
    /usr/bin/python3 "$here/engines.py" sql sqlite "$csv" "$work/sqlite.sql" "$work/figures-sqlite3-$rows.txt"
    /usr/bin/python3 "$here/engines.py" sql duckdb "$csv" "$work/duckdb.sql" "$out"
    # The file once read before, so no engine pays for the first read from disk.
    cat "$csv" >/dev/null
    /usr/bin/time -f "%e %M" -o "$work/time" bash -c "$(declare -f run); ours=$ours work=$work here=$here duckdb_dir=$duckdb_dir run $name $csv $out"
    read -r s m <"$work/time"
    seconds[$name,$rows]=$s
    memory[$name,$rows]=$m
  done
  if [ "$rows" = 100000 ]; then
    failed=0
    for mine in ours ours-1; do
      echo "Figures at $rows rows, against $mine ($(wc -l <"$work/figures-$mine-$rows.txt") clusters):"
      for name in pandas sqlite3 duckdb-1 duckdb-all; do
        if /usr/bin/python3 "$here/engines.py" compare "$work/figures-$mine-$rows.txt" "$work/figures-$name-$rows.txt"; then
          echo "  $name: equal"
        else
          echo "  $name: DIFFERENT"
          failed=1
        fi
      done
    done
  fi
done

echo
printf '%-11s' engine
for rows in $sizes; do printf '%14s %10s %8s %8s' "$rows s" "MB" "x time" "x mem"; done
echo
for name in $engines; do
  printf '%-11s' "$name"
  for rows in $sizes; do
    s=${seconds[$name,$rows]} m=${memory[$name,$rows]}
    ref_s=${seconds[duckdb-1,$rows]} ref_m=${memory[duckdb-1,$rows]}
    printf '%14s %10d %8.2f %8.2f' "$s" $((m / 1024)) "$(echo "$s / $ref_s" | bc -l)" "$(echo "$m / $ref_m" | bc -l)"
  done
  echo
done
set -- $sizes
if [ $# -ge 2 ]; then
  for mine in ours ours-1; do
    echo "$mine: $2 rows cost $(echo "${seconds[$mine,$2]} / ${seconds[$mine,$1]}" | bc -l | cut -c1-5) times the $1-row figure"
  done
fi
echo "(ours per step: $work/ours.log)"
exit ${failed:-0}
