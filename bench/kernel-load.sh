#!/usr/bin/env bash
# The load of a sales-like ';' CSV file (bench/gen-sales-csv.py: ID, two dates, amount,
# ten text columns, four numeric columns, a list column, a stage) to a full analysis,
# against the same figures by pandas, the sqlite3 shell and DuckDB (one thread and all
# threads): per cluster of every column the current count, sum, minimum and maximum of
# the amount and the base count and sum (bench/kernel-load/engines.py says which).
# Ours runs on all threads ("ours") and on one ("ours-1", --threads 1).
# Two files per size: the plain one, and "text-id", the same with a column of texts
# unique per row (gen-sales-csv.py --text-id). At every size and on both files every
# engine's figures are checked equal to both of ours; then time and peak memory (each
# the median of RUNS runs), their ratios to DuckDB, and ours per step (wall time, cores
# busy and memory held, of the run with the median time) are printed, with the load average of
# the machine before the runs. Run by hand, never by CI; installs what it needs
# (python3-pandas, the npm package @duckdb/node-api of the version below under
# $DUCKDB_DIR, default /tmp/zk-duckdb).
#
#   SIZES="100000 1000000 3000000" RUNS=3 FILES="plain text-id" bench/kernel-load.sh
# (ours lifts the CSV reader's bounds, so that a 10,000,000-row file of 1.3 GB is read too)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/bench/kernel-load
work=${TMPDIR:-/tmp}/zk-kernel-bench
duckdb_dir=${DUCKDB_DIR:-/tmp/zk-duckdb}
duckdb_version=1.5.6-r.1
sizes=${SIZES:-"100000 1000000 3000000"}
runs=${RUNS:-3}
files=${FILES:-"plain text-id"}
mkdir -p "$work"

if ! /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-pandas >/dev/null
fi
command -v sqlite3 >/dev/null || "$root/scripts/install-deps"
installed=$(node -p "require('$duckdb_dir/node_modules/@duckdb/node-api/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$duckdb_version" ]; then
  mkdir -p "$duckdb_dir"
  (cd "$duckdb_dir" && { [ -f package.json ] || npm init -y >/dev/null; } &&
    npm install --no-audit --no-fund --save-exact "@duckdb/node-api@$duckdb_version" >/dev/null)
fi
cp "$here/duckdb.mjs" "$duckdb_dir/run.mjs"

BUILD_DIR=${BUILD_DIR:-$root/build} JOBS=${JOBS:-3} "$root/scripts/build" -DZK_BUILD_BENCH=ON >/dev/null
ours=${BUILD_DIR:-$root/build}/bench/bench_kernel_load

echo "Peers: DuckDB $(node "$duckdb_dir/run.mjs" --version) (npm @duckdb/node-api $duckdb_version, node $(node --version))," \
  "pandas $(/usr/bin/python3 -c 'import pandas, numpy; print(pandas.__version__, "with numpy", numpy.__version__)')" \
  "(Python $(/usr/bin/python3 -c 'import platform; print(platform.python_version())')), sqlite3 $(sqlite3 --version | cut -d' ' -f1)"
echo "Machine: $(nproc) cores; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# engine name, CSV, figures file; each engine writes its figures to the last.
run() {
  local name=$1 csv=$2 out=$3
  case $name in
    ours) "$ours" --no-csv-limits "$csv" "$out" ;;
    ours-1) "$ours" --threads 1 --no-csv-limits "$csv" "$out" ;;
    pandas) /usr/bin/python3 "$here/engines.py" pandas "$csv" "$out" ;;
    sqlite3) sqlite3 :memory: <"$work/sqlite3.sql" >/dev/null ;;
    duckdb-1) node "$duckdb_dir/run.mjs" "$work/duckdb-1.sql" 1 ;;
    duckdb-all) node "$duckdb_dir/run.mjs" "$work/duckdb-all.sql" 0 ;;
  esac
}
# The middle one of the numbers (the lower middle of an even count).
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
# The step tables of ours and ours-1 side by side (the same steps in the same order):
# seconds, cores busy and the megabytes held at the step's end.
steps() {
  awk 'FNR == 1 { f++ } /^step / { on = 1; next } on { name = substr($0, 1, 40); sub(/ +$/, "", name)
         n[f]++; step[f, n[f]] = name; s[f, n[f]] = $(NF - 2); c[f, n[f]] = $(NF - 1); m[f, n[f]] = $NF
         on = name != "total" }
       END { printf "    %-40s %23s %23s\n", "step of ours (s, cores busy, MB held)", "ours", "ours-1"
             for (i = 1; i <= n[1]; i++)
               printf "    %-40s %9s %6s %6s %9s %6s %6s\n", step[1, i], s[1, i], c[1, i], m[1, i], s[2, i], c[2, i], m[2, i] }' "$1" "$2"
}

engines="ours ours-1 pandas sqlite3 duckdb-1 duckdb-all"
declare -A seconds memory
failed=0
for kind in $files; do
  for rows in $sizes; do
    if [ "$kind" = plain ]; then
      csv=$work/sales-$rows.csv
      [ -f "$csv" ] || /usr/bin/python3 "$root/bench/gen-sales-csv.py" "$csv" "$rows"
    else
      csv=$work/sales-text-id-$rows.csv
      [ -f "$csv" ] || /usr/bin/python3 "$root/bench/gen-sales-csv.py" --text-id "$csv" "$rows"
    fi
    echo
    echo "== $kind, $rows rows ($(du -m "$csv" | cut -f1) MB)"
    figures() { echo "$work/figures-$1-$kind-$rows.txt"; }
    /usr/bin/python3 "$here/engines.py" sql sqlite "$csv" "$work/sqlite3.sql" "$(figures sqlite3)"
    for name in duckdb-1 duckdb-all; do
      /usr/bin/python3 "$here/engines.py" sql duckdb "$csv" "$work/$name.sql" "$(figures $name)"
    done
    loads=()
    declare -A times=() mems=()
    for ((k = 1; k <= runs; k++)); do
      for name in $engines; do
        loads+=("$(cut -d' ' -f1 /proc/loadavg)")
        # The file once read before, so no engine pays for the first read from disk.
        cat "$csv" >/dev/null
        /usr/bin/time -f "%e %M" -o "$work/time" \
          bash -c "$(declare -f run); ours=$ours work=$work here=$here duckdb_dir=$duckdb_dir run $name $csv $(figures $name)" \
          2>"$work/steps-$name-run$k.txt" >/dev/null || {
          echo "  $name failed:"
          cat "$work/steps-$name-run$k.txt"
          exit 1
        }
        read -r s m <"$work/time"
        times[$name]="${times[$name]:-} $s"
        mems[$name]="${mems[$name]:-} $m"
        # The run of median time is the one whose steps are shown.
        [ "$name" != ours ] && [ "$name" != ours-1 ] || echo "$s $k" >>"$work/steps-$name.runs"
      done
    done
    for name in $engines; do
      # shellcheck disable=SC2086
      seconds[$name,$kind,$rows]=$(median ${times[$name]})
      # shellcheck disable=SC2086
      memory[$name,$kind,$rows]=$(median ${mems[$name]})
    done
    echo "  load average (1 min) before the runs: $(median "${loads[@]}") median, $(printf '%s\n' "${loads[@]}" |
      sort -g | head -n 1) to $(printf '%s\n' "${loads[@]}" | sort -g | tail -n 1)"
    for mine in ours ours-1; do
      printf '  figures against %s (%d clusters):' "$mine" "$(wc -l <"$(figures $mine)")"
      for name in $engines; do
        [ "$name" != ours ] && [ "$name" != ours-1 ] || continue
        if result=$(/usr/bin/python3 "$here/engines.py" compare "$(figures $mine)" "$(figures $name)"); then
          printf ' %s equal;' "$name"
        else
          printf ' %s DIFFERENT;' "$name"
          echo "$result" >"$work/differences-$name-$kind-$rows.txt"
          failed=1
        fi
      done
      echo
    done
    pick() { sort -g "$work/steps-$1.runs" | sed -n "$(((runs + 1) / 2))p" | cut -d' ' -f2; }
    steps "$work/steps-ours-run$(pick ours).txt" "$work/steps-ours-1-run$(pick ours-1).txt"
    rm -f "$work"/steps-*.runs
  done
done

for kind in $files; do
  echo
  echo "$kind: seconds and peak MB, each the median of $runs runs; x: the engine's time over DuckDB's on 1 thread (d-1) and on all (d-all), its memory over DuckDB's on 1"
  printf '%-11s' engine
  for rows in $sizes; do printf ' | %9s %6s %6s %6s %6s' "$rows s" MB "x d-1" "x d-all" "x mem"; done
  echo
  for name in $engines; do
    printf '%-11s' "$name"
    for rows in $sizes; do
      s=${seconds[$name,$kind,$rows]} m=${memory[$name,$kind,$rows]}
      printf ' | %9s %6d %6.2f %6.2f %6.2f' "$s" $((m / 1024)) "$(echo "$s / ${seconds[duckdb-1,$kind,$rows]}" | bc -l)" \
        "$(echo "$s / ${seconds[duckdb-all,$kind,$rows]}" | bc -l)" "$(echo "$m / ${memory[duckdb-1,$kind,$rows]}" | bc -l)"
    done
    echo
  done
done
echo
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
for mine in ours ours-1; do
  for kind in $files; do
    set -- $sizes
    while [ $# -ge 2 ]; do
      echo "$mine, $kind: $2 rows cost $(ratio "${seconds[$mine,$kind,$2]}" "${seconds[$mine,$kind,$1]}") times the time" \
        "and $(ratio "${memory[$mine,$kind,$2]}" "${memory[$mine,$kind,$1]}") times the memory of $1 rows"
      shift
    done
  done
  if [[ " $files " == *" plain "* && " $files " == *" text-id "* ]]; then
    for rows in $sizes; do
      echo "$mine, $rows rows: text-id costs $(ratio "${seconds[$mine,text-id,$rows]}" "${seconds[$mine,plain,$rows]}")" \
        "times the time and $(ratio "${memory[$mine,text-id,$rows]}" "${memory[$mine,plain,$rows]}") times the memory of plain"
    done
  fi
done
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
