#!/usr/bin/env bash
# Builds the library in Release and runs the cluster benchmark
# (bench/distributed_bench.py): a recording in segments on 1, 2 and 4 Dask
# worker processes, each pinned to its own cores, against one local
# recording and the ffmpeg command.
#
#   bash bench/distributed.sh [--pictures N] [--size WxH] [--workers 1,2,4]
#                             [--cores-each C] [--encoder h264|av1]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ffmpeg >/dev/null || { echo "bench/distributed.sh: the ffmpeg command is needed" >&2; exit 1; }
command -v dask-scheduler >/dev/null || { echo "bench/distributed.sh: python3-distributed is needed" >&2; exit 1; }
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTORMEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target tormel >/dev/null
TORMEL_LIBRARY="$PWD/build-release/src/libtormel.so.7" exec /usr/bin/python3 bench/distributed_bench.py "$@"
