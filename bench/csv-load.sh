#!/usr/bin/env bash
# Loads a generated sales-like CSV of ROWS rows (default 1,000,000) and 20 columns, ';'
# separated (bench/gen-sales-csv.py, about 131 MB), through the CSV document and reports
# time, the heap the table holds, peak memory and the progress reports of the load.
# Needs a built tree (scripts/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${ROWS:-1000000}
file=${TMPDIR:-/tmp}/zk-sales-$rows.csv
[ -f "$file" ] || /usr/bin/python3 "$root/bench/gen-sales-csv.py" "$file" "$rows"
ls -l "$file"
ZK_BIG_CSV="$file" /usr/bin/time -f "peak RSS %M KB, wall %e s" \
  "$root/build/tests/test_documents" --gtest_also_run_disabled_tests --gtest_filter='CsvBench.*' 2>&1 |
  grep -E 'rows|refused|progress|peak|FAIL'
