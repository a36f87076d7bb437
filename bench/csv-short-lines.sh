#!/usr/bin/env bash
# Memory per line of the CSV document on a file of one-character lines: LINES lines
# (default 10 million, 20 MB). Reports the heap the loaded table holds per row and the
# peak RSS; ZK_CSV_MAX_TABLE_MB sets the table's memory bound (a small one shows the
# file refused). Needs a built tree (scripts/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lines=${LINES:-10000000}
file=${TMPDIR:-/tmp}/zk-short-$lines.csv
if [ ! -f "$file" ]; then
  /usr/bin/python3 - "$file" "$lines" <<'PY'
import sys
path, lines = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    chunk = b"x\n" * 1000000
    for _ in range(lines // 1000000):
        f.write(chunk)
    f.write(b"x\n" * (lines % 1000000))
PY
fi
ls -l "$file"
ZK_BIG_CSV="$file" /usr/bin/time -f "peak RSS %M KB, wall %e s" \
  "$root/build/tests/test_documents" --gtest_also_run_disabled_tests --gtest_filter='CsvBench.*' 2>&1 |
  grep -E 'rows|refused|peak|FAIL'
