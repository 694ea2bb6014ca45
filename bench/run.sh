#!/usr/bin/env bash
# Builds the library and the benchmark in Release and runs the benchmark.
#
#   bash bench/run.sh [--cores LIST] [--parallel] [tormel_bench options]
#
# --cores LIST runs the whole benchmark (the library, the ffmpeg command and
# the encoder alone) on those cores only, through taskset: --cores 0,1.
# --parallel runs only the parallel encoders' table (textured and smooth
# pictures, the library's choice against one encoder and the ffmpeg
# command): on LIST when given, else on all the cores this process may use
# and then on the first 2 of them.
# tormel_bench options: --runs N, --workloads W1,W3, --dir FOLDER,
# --no-rates, --no-memory, --no-quality.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=""
parallel=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --parallel) parallel=1; shift ;;
    *) break ;;
  esac
done
command -v ffmpeg >/dev/null || { echo "bench/run.sh: the ffmpeg command is needed" >&2; exit 1; }

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTORMEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target tormel_bench tormel_convertir_timing tormel_convert_timing >/dev/null

if [ "$parallel" = 1 ]; then
  if [ -n "$cores" ]; then
    taskset -c "$cores" build-release/bench/tormel_bench --parallel "$@"
  else
    build-release/bench/tormel_bench --parallel "$@"
    # The first two cores of this process's affinity.
    two=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/-.*//' | head -2 | paste -sd, -)
    case "$two" in *,*) ;; *) two="$two,$((two + 1))" ;; esac
    taskset -c "$two" build-release/bench/tormel_bench --parallel "$@"
  fi
  exit 0
fi

run=()
[ -n "$cores" ] && run=(taskset -c "$cores")
"${run[@]}" build-release/bench/tormel_bench "$@"
echo
"${run[@]}" build-release/bench/tormel_convertir_timing
echo
"${run[@]}" build-release/bench/tormel_convert_timing
