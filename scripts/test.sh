#!/usr/bin/env bash
# Installs what is missing (Debian), builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ pkg-config make libgtest-dev ffmpeg
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
