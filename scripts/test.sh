#!/usr/bin/env bash
# Installs what is missing (Debian), builds, and runs the whole test suite:
# the normal build (with valgrind's leak check and the independent players'
# reading of the files), the same suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (TORMEL_SANITIZE_STAGE=0 leaves it out), the
# tests of recordings on several threads under ThreadSanitizer, each fuzzer
# for a short bounded time (TORMEL_FUZZ_SECONDS, default 30; 0 leaves it
# out), the Debian packages installed and used in a clean Debian 12 chroot
# (tests/packages/chroot_test.sh; TORMEL_PACKAGES=0 leaves it out), then the
# suite again on FFmpeg 7.1 in a Debian 13 chroot (scripts/test-ffmpeg7.sh;
# TORMEL_FFMPEG7=0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's header tells the time and the seconds since the start; at the
# end, however the script ends, each stage's duration.
stage_names=() stage_starts=()
stage() {
  stage_names+=("$1") stage_starts+=("$SECONDS")
  echo "== $1 [$(date -u +%H:%M:%S), ${SECONDS} s in]"
}
stage_times() {
  local i end
  echo "== stage times (${SECONDS} s in all)"
  for i in "${!stage_names[@]}"; do
    end=${stage_starts[i + 1]:-$SECONDS}
    printf '%6d s  %s\n' $((end - stage_starts[i])) "${stage_names[i]}"
  done
}
trap stage_times EXIT

stage "packages"

bash scripts/install-deps.sh cmake g++ pkg-config make libgtest-dev ffmpeg \
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev python3 \
  python3-numpy python3-pil python3-av python3-tqdm python3-setuptools python3-wheel python3-pip \
  valgrind clang libclang-rt-dev strace iproute2
# The players that read the files without FFmpeg (tests/players/).
bash scripts/install-deps.sh gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav python3-gi gir1.2-gstreamer-1.0 \
  mediainfo mkvtoolnix tstools
# The notebook display of a recording in memory (python/tests/test_sinks.py).
bash scripts/install-deps.sh python3-ipython
# The Python package installed into a fresh venv (python/tests/test_loading.py),
# the public headers' reference (tests/public_headers_doxygen.sh).
bash scripts/install-deps.sh python3-venv doxygen
# The recordings encoded on Dask clusters (python/tests/test_distributed*.py).
bash scripts/install-deps.sh python3-dask python3-distributed

jobs=$(nproc)
ffmpeg_version="libavcodec $(pkg-config --modversion libavcodec)"

stage "normal build ($ffmpeg_version)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORMEL_REQUIRE_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${TORMEL_SANITIZE_STAGE:-1}" != 0 ]; then
  stage "AddressSanitizer and UndefinedBehaviorSanitizer ($ffmpeg_version)"
  export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
  export UBSAN_OPTIONS=print_stacktrace=1
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORMEL_SANITIZE=ON -DTORMEL_REQUIRE_TESTS=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

stage "ThreadSanitizer: recordings on several threads at once ($ffmpeg_version)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORMEL_TSAN=ON -DTORMEL_REQUIRE_TESTS=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target tormel_tests tormel_fault_tests tormel_log_tests tormel_cli tormel_cli_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  build-tsan/tests/tormel_tests --gtest_filter='RecorderTest.EightRecordingsAtOnce:SoundTrack*:ParallelEncoder.EasyPictures*'
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  build-tsan/tests/tormel_fault_tests --gtest_filter='CallsFromAnywhere.Several*:CallsFromAnywhere.CallsFromInside*'
# The log's lines from encoder threads, recordings and a host's decoder at once.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  build-tsan/tests/tormel_log_tests --gtest_filter='Log.TheEncoders*:Log.CallbackReceives*:Log.HostsOwnDecoder*'
# The command's pictures read on threads ahead of the encoder, and its
# signals (the command run by the tests is the instrumented one).
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  build-tsan/tests/cli/tormel_cli_tests --gtest_filter='*OnThreads*:*ReadAhead*:*ThreadsWait*:CliTest.Signals*'

if [ "${TORMEL_FUZZ_SECONDS:-30}" != 0 ]; then
  stage "fuzzing"
  bash scripts/fuzz.sh "${TORMEL_FUZZ_SECONDS:-30}"
fi

if [ "${TORMEL_PACKAGES:-1}" != 0 ]; then
  bash tests/packages/chroot_test.sh
fi

if [ "${TORMEL_FFMPEG7:-1}" != 0 ]; then
  stage "FFmpeg 7.1 (scripts/test-ffmpeg7.sh)"
  bash scripts/test-ffmpeg7.sh
fi
