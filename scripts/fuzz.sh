#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/) and runs each for a
# bounded time, all at once, starting from the corpus in fuzz/corpus/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (default: 30 s; rational text add_frame)
#
# New inputs go to a temporary folder, so the committed corpus stays as it
# is. A crash, a sanitizer report or a hang fails the script; the input that
# caused it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(rational text add_frame)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORMEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/artifacts
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=120 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t-" "$work/$t" "fuzz/corpus/$t" >"$work/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log")
    echo "fuzz_$t: ${runs:-?} runs in $seconds s (${rate:-?}/s), no failure"
  else
    status=1
    echo "fuzz_$t: FAILED"
    tail -n 60 "$work/$t.log"
  fi
done
exit $status
