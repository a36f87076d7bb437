#!/usr/bin/env bash
# Loads a generated CSV of about SIZE_MB (default 130) megabytes through the CSV
# document and reports time and peak memory. Needs a built tree (scripts/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${SIZE_MB:-130}
file=${TMPDIR:-/tmp}/zk-big-$size_mb.csv
if [ ! -f "$file" ]; then
  /usr/bin/python3 - "$file" "$size_mb" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
with open(path, "w", encoding="utf-8", newline="\r\n") as f:
    f.write("Date;Region;Manager;Amount;Count;Comment\n")
    i, written = 0, 0
    while written < size:
        line = f'2024-{i % 12 + 1:02d}-{i % 28 + 1:02d};Регион {i % 17};"Manager ""{i % 101}""";{i * 1.25:.2f};{i % 9};note {i}\n'
        f.write(line)
        written += len(line.encode("utf-8")) + 1
        i += 1
PY
fi
ls -l "$file"
ZK_BIG_CSV="$file" /usr/bin/time -f "peak RSS %M KB, wall %e s" \
  "$root/build/tests/test_documents" --gtest_also_run_disabled_tests --gtest_filter='CsvBench.*' | grep -E 'rows|refused|OK|FAIL'
