#!/usr/bin/env bash
# Builds the three workbook fuzzers (libFuzzer + ASan/UBSan, clang) into tools/fuzz/out/
# with seed corpora made from the test fixtures. Outside the CMake build; CI does not run it.
#
#   tools/fuzz/build.sh
#   tools/fuzz/out/fuzz_xlsx -max_len=262144 -timeout=10 -rss_limit_mb=2048 tools/fuzz/out/corpus_xlsx
#   (likewise fuzz_xls with corpus_xls and fuzz_html with corpus_html)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$here/out

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi

mkdir -p "$out/obj"
flags=(-std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -DQT_NO_KEYWORDS -I"$root" -I"$root/Units" -I"$root/tests" -I"$root/tests/Platform" -I"$here")
read -r -a qt <<<"$(pkg-config --cflags Qt6Core quazip1-qt6)"
read -r -a libs <<<"$(pkg-config --libs Qt6Core quazip1-qt6)"

objects=()
for src in "$root/Platform/Exception.cpp" "$root"/Platform/Workbook/*.cpp; do
  obj=$out/obj/$(basename "${src%.cpp}").o
  # The library objects must not bring a main() of their own: -fsanitize=fuzzer-no-link.
  clang++ "${flags[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" \
    "${qt[@]}" -c "$src" -o "$obj"
  objects+=("$obj")
done
for fuzzer in fuzz_xlsx fuzz_xls fuzz_html; do
  clang++ "${flags[@]}" "${qt[@]}" "$here/$fuzzer.cpp" "${objects[@]}" "${libs[@]}" -o "$out/$fuzzer"
done

/usr/bin/python3 "$here/make_seeds.py" "$root/tests/fixtures/workbooks" "$out"
echo "fuzzers in $out"
