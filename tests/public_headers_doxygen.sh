#!/usr/bin/env bash
# The public headers pass Doxygen (docs/Doxyfile) without a warning: every
# function, its parameters and its result, every structure, member and
# class documented, and no markup Doxygen cannot read. The reference is made
# in a folder of its own and removed.
#   public_headers_doxygen.sh SOURCE_DIR DOXYGEN
set -euo pipefail
source=$1 doxygen=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source"
status=0
{ cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $work"; echo "WARN_LOGFILE = $work/warnings"; } |
  "$doxygen" - >"$work/out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/warnings" ]; then
  cat "$work/out" "$work/warnings" >&2
  echo "FAIL: Doxygen warned about the public headers (status $status)" >&2
  exit 1
fi
[ -f "$work/html/recorder_8h.html" ] || { echo "FAIL: no reference of recorder.h was made" >&2; exit 1; }
echo "public headers: documented throughout"
