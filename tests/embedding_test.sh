#!/usr/bin/env bash
# Builds a project that adds Tormel's source folder with add_subdirectory:
# only the library is built (no command, tests, examples, benchmark or
# fuzzers), nothing is installed, no test is added, and the project's
# program links the library, writes a video and the video reads back.
#   embedding_test.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1 cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" -S "$source_dir/tests/embedding" -B "$work/build" -DTORMEL_SOURCE_DIR="$source_dir" \
  -DCMAKE_BUILD_TYPE=Release -G "Unix Makefiles" >"$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
"$cmake" --build "$work/build" -j "$(nproc)" >"$work/build.log" || { cat "$work/build.log"; fail "build"; }

# What was built: the library's three parts and the project's program.
built=$(sed -n 's/^\[ *[0-9]*%\] Built target \(.*\)$/\1/p' "$work/build.log" | sort | tr '\n' ' ')
[ "$built" = "embedder tormel tormel_objects tormel_text " ] || fail "built: $built"
# Nothing is installed, no test is added.
"$cmake" --install "$work/build" --prefix "$work/prefix" >/dev/null
[ -z "$(find "$work/prefix" -type f 2>/dev/null)" ] || fail "installed: $(find "$work/prefix" -type f)"
[ -z "$(find "$work/build" -name CTestTestfile.cmake)" ] || fail "tests were added"

"$work/build/embedder" "$work/out.mkv" >/dev/null || fail "embedder failed ($?)"

# Read back: five pictures 0.1 s apart, each one grey (RGB 20, 60, ...:
# within 2 of it after the encoder's colour conversion and back).
times=$(ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$work/out.mkv" | tr '\n' ' ')
[ "$times" = "0.000000 0.100000 0.200000 0.300000 0.400000 " ] || fail "times: $times"
ffmpeg -v error -i "$work/out.mkv" -f rawvideo -pix_fmt gray - | od -An -tu1 -v | awk -v size=$((64 * 48)) '
  { for (i = 1; i <= NF; i++) { want = 20 + 40 * int(n / size); d = $i - want;
      if (d > 2 || d < -2) { printf "picture %d, pixel %d: %d, not %d\n", n / size, n % size, $i, want; bad = 1; exit 1 }
      n++ } }
  END { if (!bad && n != 5 * size) { printf "%d pixels, not %d\n", n, 5 * size; exit 1 } }' || fail "pixels"
echo "embedding: only the library built, and it records"
