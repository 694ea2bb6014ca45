#!/usr/bin/env bash
# Installs what is missing (Debian), builds, and runs the whole test suite:
# the normal build (with valgrind's leak check), the same suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzzer for a
# short bounded time (TORMEL_FUZZ_SECONDS, default 30; 0 leaves it out), then
# the normal and sanitizer builds again on FFmpeg 7.1 in a Debian 13 chroot
# (scripts/test-ffmpeg7.sh; TORMEL_FFMPEG7=0 leaves it out).
# TORMEL_SANITIZE_STAGE=0 leaves out the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh cmake g++ pkg-config make libgtest-dev ffmpeg \
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev python3 \
  valgrind clang libclang-rt-dev

jobs=$(nproc)
ffmpeg_version="libavcodec $(pkg-config --modversion libavcodec)"

echo "== normal build ($ffmpeg_version)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${TORMEL_SANITIZE_STAGE:-1}" != 0 ]; then
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer ($ffmpeg_version)"
  export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORMEL_SANITIZE=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

if [ "${TORMEL_FUZZ_SECONDS:-30}" != 0 ]; then
  echo "== fuzzing"
  bash scripts/fuzz.sh "${TORMEL_FUZZ_SECONDS:-30}"
fi

if [ "${TORMEL_FFMPEG7:-1}" != 0 ]; then
  bash scripts/test-ffmpeg7.sh
fi
