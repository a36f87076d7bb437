#!/usr/bin/env bash
# How the kernel's cost grows with the shape of its table (bench/KernelScale.cpp):
#   - the memory of an analysis per row, kept and at its peak, beside its estimate, for a
#     column of distinct texts (1,000,000 rows, 38 MB: the cost of a distinct text), of
#     repeated texts, of numbers and of dates;
#   - one value of a diamond of user ratios (r1 = r2 + r2, ...) 12, 20 and 64 levels deep;
#   - reading 2,000 and 20,000 chained user ratios;
#   - loading and reopening 10 x 10,000 cells against 12,500 x 8 (workbooks).
# Run by hand, never by CI. Builds with the bench programs into $BUILD_DIR (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build JOBS=${JOBS:-3} "$root/scripts/build" -DZK_BUILD_BENCH=ON >/dev/null
bench=$build/bench/bench_kernel_scale
export QT_QPA_PLATFORM=offscreen
rows=${ROWS:-1000000}
for kind in texts repeated numbers dates; do
  "$bench" memory "$rows" "$kind"
done
for depth in 12 20 64; do
  "$bench" diamond "$depth"
done
for count in 2000 20000; do
  "$bench" chain "$count" | tail -1
done
"$bench" wide 12500 8
"$bench" wide 10 10000
