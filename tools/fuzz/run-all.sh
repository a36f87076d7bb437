#!/usr/bin/env bash
# Runs every fuzzer built by tools/fuzz/build.sh (or the NAMEs given: csv, qrd ...) for SECONDS each, FUZZ_PARALLEL (1) at a
# time. New corpus entries stay in build-fuzz/out/corpus_<name>, crashes go to
# build-fuzz/out/crashes_<name>, the output to build-fuzz/out/logs. Ends with one line per
# fuzzer: executions, corpus size, crashes; fails when any fuzzer crashed.
#
#   tools/fuzz/run-all.sh 600
#   FUZZ_PARALLEL=3 tools/fuzz/run-all.sh 600 csv json
set -uo pipefail
seconds=${1:?usage: run-all.sh SECONDS [NAME...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}/out
parallel=${FUZZ_PARALLEL:-1}
[ -d "$out" ] || { echo "run-all.sh: no $out; run tools/fuzz/build.sh first" >&2; exit 2; }
mkdir -p "$out/logs"

# Inputs of each fuzzer may be as long as its seeds need; the workbooks are the largest.
max_len() {
  case $1 in
    xlsx | xls) echo 262144 ;;
    qrd | csv | html | json | rest) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

run_one() {
  local name=$1 fuzzer=$out/fuzz_$1
  local corpus=$out/corpus_$name crashes=$out/crashes_$name
  mkdir -p "$corpus" "$crashes"
  local dict=()
  [ -f "$out/$name.dict" ] && dict=(-dict="$out/$name.dict")
  "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$(max_len "$name")" \
    -print_final_stats=1 -artifact_prefix="$crashes/" "${dict[@]}" "$corpus" >"$out/logs/$name.log" 2>&1
}

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for fuzzer in "$out"/fuzz_*; do
    [ -x "$fuzzer" ] && names+=("${fuzzer##*/fuzz_}")
  done
fi
running=0
for name in "${names[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
for name in "${names[@]}"; do
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$name.log" | tail -1)
  corpus=$(find "$out/corpus_$name" -type f | wc -l)
  crashes=$(find "$out/crashes_$name" -type f \( -name "crash-*" -o -name "leak-*" -o -name "timeout-*" -o -name "oom-*" \) | wc -l)
  [ "$crashes" -eq 0 ] || status=1
  printf '%-10s executions %10s  corpus %6d  crashes %d\n' "$name" "${executions:-?}" "$corpus" "$crashes"
done
exit $status
