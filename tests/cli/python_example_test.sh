#!/usr/bin/env bash
# Runs the ctypes example (the first ```python block under "From Python
# (ctypes)") of docs/five-exports.md as it is written
# there and reads its video back: 50 pictures of 320x240 in pictures.mp4.
#   python_example_test.sh PYTHON3 LIBRARY_DIR SOURCE_DIR
set -euo pipefail
python=$1 libdir=$2 source=$3
doc=$source/docs/five-exports.md
grep -q '^```python' "$doc" || { echo "FAIL: no python example in $doc" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n '/^## From Python (ctypes)/,$p' "$doc" | sed -n '/^```python/,/^```/p' | sed '1d' | sed '/^```/,$d' > "$work/example.py"
(cd "$work" && LD_LIBRARY_PATH=$libdir "$python" example.py)
got=$(ffprobe -v error -select_streams v:0 -count_frames \
  -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$work/pictures.mp4")
[ "$got" = "320,240,50" ] || { echo "FAIL: pictures.mp4 is '$got'" >&2; exit 1; }
echo "python example ($doc): $got"
