#!/usr/bin/env bash
# Builds the library and the benchmark in Release and runs the benchmark.
#
#   bash bench/run.sh [--cores LIST] [tormel_bench options]
#
# --cores LIST runs the whole benchmark (the library, the ffmpeg command and
# the encoder alone) on those cores only, through taskset: --cores 0,1.
# tormel_bench options: --runs N, --workloads W1,W3, --dir FOLDER,
# --no-rates, --no-memory.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=""
if [ "${1:-}" = "--cores" ]; then
  cores=$2
  shift 2
fi
command -v ffmpeg >/dev/null || { echo "bench/run.sh: the ffmpeg command is needed" >&2; exit 1; }

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTORMEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target tormel_bench tormel_convertir_timing tormel_convert_timing >/dev/null
run=()
[ -n "$cores" ] && run=(taskset -c "$cores")
"${run[@]}" build-release/bench/tormel_bench "$@"
echo
"${run[@]}" build-release/bench/tormel_convertir_timing
echo
"${run[@]}" build-release/bench/tormel_convert_timing
