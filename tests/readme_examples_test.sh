#!/usr/bin/env bash
# The recorder examples appear in the documents (README.md, docs/) exactly as
# in examples/, and run:
# each writes a file whose pictures ffprobe counts, and prints nothing on
# standard error (FFmpeg's messages about the recording included).
#   readme_examples_test.sh SOURCE_DIR RECORD_RGB RECORD_RGBA
set -euo pipefail
source=$1 rgb=$2 rgba=$3
for f in examples/record_rgb.c examples/record_rgba.cpp; do
  python3 - "$source" "$source/$f" <<'PY' || { echo "FAIL: no document holds $f as it is" >&2; exit 1; }
import glob, os, sys
docs = [os.path.join(sys.argv[1], "README.md")] + glob.glob(os.path.join(sys.argv[1], "docs", "*.md"))
sys.exit(0 if any(open(sys.argv[2]).read() in open(d).read() for d in docs) else 1)
PY
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
quiet() { [ ! -s "$work/err" ] || { echo "FAIL: $1 printed on standard error:" >&2; cat "$work/err" >&2; exit 1; }; }
"$rgb" "$work/rgb.mp4" crf=20 2>"$work/err"
[ "$(count "$work/rgb.mp4")" = 90 ] || { echo "FAIL: record_rgb" >&2; exit 1; }
quiet record_rgb
if "$rgb" "$work/bad.mp4" crff=20 2>"$work/err"; then echo "FAIL: a misspelt option was taken" >&2; exit 1; fi
grep -q "option 'crff' is not known" "$work/err" || { echo "FAIL: no reason: $(cat "$work/err")" >&2; exit 1; }
"$rgba" "$work/rgba.mp4" 2>"$work/err"
[ "$(count "$work/rgba.mp4")" = 50 ] || { echo "FAIL: record_rgba" >&2; exit 1; }
quiet record_rgba
echo "readme examples: built, run and read back"
