#!/usr/bin/env bash
# Builds every fuzzer (libFuzzer + ASan/UBSan, clang) into build-fuzz/ (or $FUZZ_BUILD_DIR),
# a CMake build of its own with the sanitizers on every library, and writes the seed
# corpora made from the test fixtures and the dictionaries into its out/ folder.
# clang and libFuzzer come from scripts/install-deps.
#
#   tools/fuzz/build.sh
#   tools/fuzz/run-all.sh 60          (every fuzzer for 60 s, see there)
#   build-fuzz/out/fuzz_csv -dict=build-fuzz/out/csv.dict build-fuzz/out/corpus_csv
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
out=$build/out
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$san" -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DZK_BUILD_FUZZ=ON -DZK_BUILD_TESTS=OFF -DZK_BUILD_APP=OFF >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target zk_fuzzers

mkdir -p "$out"
for fuzzer in "$build"/tools/fuzz/fuzz_*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] && ln -sf "$fuzzer" "$out/"
done
cp "$here"/*.dict "$out/"
/usr/bin/python3 "$here/make_seeds.py" "$root/tests/fixtures" "$out"
echo "fuzzers in $out"
