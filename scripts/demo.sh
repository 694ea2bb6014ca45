#!/usr/bin/env bash
# The main job: installs what is missing (Debian), builds if needed, and
# records the built-in test pattern with `tormel demo`.
#   bash scripts/demo.sh [OUT]        (default: build/tormel-demo.mp4)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh cmake g++ pkg-config make \
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)" --target tormel_cli >/dev/null

out=${1:-build/tormel-demo.mp4}
build/tools/tormel demo "$out"        # progress on a terminal, then the summary line
echo "video: $(realpath "$out")"
