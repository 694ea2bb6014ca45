#!/usr/bin/env bash
# The command's photo pipeline against the ffmpeg command's scale-and-pad
# recipe: a folder of JPEG photos (4000x3000 and 1920x1080 in turn, as a
# camera and a phone leave them) fitted into 1920x1080 and encoded with
# libx264 at the same settings, the two runs interleaved.
#
#   bash bench/photos.sh [--cores LIST] [--runs N] [--photos N] [--dir FOLDER]
#                        [--crf N] [--preset NAME] [--jobs N] [--against TORMEL]
#
# --cores LIST runs both on those cores only (taskset -c LIST). The photos
# are made once by the ffmpeg command (a moving test pattern with grain, so
# that they decode as photos do) and kept in FOLDER (default
# build-release/bench-photos). --against TORMEL runs another build of the
# command (an earlier one, kept aside) in turn with the two, for figures
# before and after a change of its own. Prints each run's time and peak memory, the
# medians, the bytes of both files and the x264 settings each file states
# (they must be the same), then where the command's time went (--verbose).
set -euo pipefail
cd "$(dirname "$0")/.."

cores="" runs=3 photos=120 dir="" crf=23 preset=medium jobs="" against=""
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --photos) photos=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --crf) crf=$2; shift 2 ;;
    --preset) preset=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --against) against=$(realpath "$2"); shift 2 ;;
    *) echo "bench/photos.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
command -v ffmpeg >/dev/null || { echo "bench/photos.sh: the ffmpeg command is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench/photos.sh: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTORMEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target tormel_cli >/dev/null
tormel=$PWD/build-release/tools/tormel
dir=${dir:-build-release/bench-photos}
mkdir -p "$dir/photos"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The photos, made once: even numbers 4000x3000, odd ones 1920x1080.
have=$(find "$dir/photos" -name 'p*.jpg' | wc -l)
if [ "$have" -ne "$photos" ]; then
  rm -f "$dir"/photos/p*.jpg
  half=$(( (photos + 1) / 2 ))
  for size in 4000x3000 1920x1080; do
    ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=25,noise=alls=12:allf=t" -frames:v "$half" -q:v 3 \
      -start_number 0 "$out/$size-%03d.jpg"
  done
  for ((i = 0; i < photos; ++i)); do
    size=4000x3000
    (( i % 2 )) && size=1920x1080
    mv "$out/$size-$(printf %03d $((i / 2))).jpg" "$dir/photos/p$(printf %03d "$i").jpg"
  done
  rm -f "$out"/*.jpg
fi

run=()
[ -n "$cores" ] && run=(taskset -c "$cores")
fit="scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2"
gop=250  # the library's libx264 is tuned for SSIM: the ffmpeg command is told the same
tormel_run() {  # [COMMAND]
  "${run[@]}" /usr/bin/time -f "%e %M %U %S" -o "$out/time" "${1:-$tormel}" encode -q ${jobs:+-j "$jobs"} \
    --size 1920x1080 --codec libx264 --crf "$crf" --preset "$preset" --gop "$gop" --pix-fmt yuv420p \
    -o "$out/tormel${1:+-against}.mp4" "$dir/photos"
}
ffmpeg_run() {
  "${run[@]}" /usr/bin/time -f "%e %M %U %S" -o "$out/time" ffmpeg -v error -y -framerate 25 -i "$dir/photos/p%03d.jpg" \
    -vf "$fit" -c:v libx264 -crf "$crf" -preset "$preset" -tune ssim -g "$gop" -pix_fmt yuv420p "$out/ffmpeg.mp4"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine slows the single-threaded recipe most)"
echo "$photos photos (4000x3000 and 1920x1080 in turn) to 1920x1080, libx264 crf $crf preset $preset," \
  "cores: ${cores:-all $(nproc)}"
printf '%-7s %10s %10s %10s %10s %12s %12s\n' run "tormel s" "ffmpeg s" "tormel MB" "ffmpeg MB" "tormel cpu s" \
  "ffmpeg cpu s"
tt=() ft=() tm=() fm=() tc=() fc=() at=()
for ((r = 1; r <= runs; ++r)); do
  if [ -n "$against" ]; then
    tormel_run "$against"
    read -r t m u s <"$out/time"
    at+=("$t")
    echo "$r: --against $against: $t s"
  fi
  tormel_run
  read -r t m u s <"$out/time"
  tt+=("$t") tm+=("$m") tc+=("$(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}')")
  ffmpeg_run
  read -r t m u s <"$out/time"
  ft+=("$t") fm+=("$m") fc+=("$(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}')")
  printf '%-7s %10s %10s %10d %10d %12s %12s\n' "$r" "${tt[-1]}" "${ft[-1]}" $((tm[-1] / 1024)) $((fm[-1] / 1024)) \
    "${tc[-1]}" "${fc[-1]}"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mt=$(median "${tt[@]}") mf=$(median "${ft[@]}")
printf '%-7s %10s %10s %10d %10d %12s %12s\n' median "$mt" "$mf" $(( $(median "${tm[@]}") / 1024 )) \
  $(( $(median "${fm[@]}") / 1024 )) "$(median "${tc[@]}")" "$(median "${fc[@]}")"
awk -v t="$mt" -v f="$mf" -v n="$photos" \
  'BEGIN {printf "the ffmpeg command takes %.2fx the command'"'"'s time (%.1f against %.1f pictures/s)\n", f / t, n / t, n / f}'
if [ -n "$against" ]; then
  ma=$(median "${at[@]}")
  awk -v a="$ma" -v t="$mt" -v f="$mf" \
    'BEGIN {printf "--against: median %.2f s; the ffmpeg command takes %.2fx its time, it %.2fx the command'"'"'s\n", a, f / a, a / t}'
fi

bytes() { stat -c %s "$1"; }
echo "bytes: tormel $(bytes "$out/tormel.mp4"), ffmpeg $(bytes "$out/ffmpeg.mp4")"
# x264 states its settings in the stream: the same line for both, but for
# the thread counts, which each program chooses for itself.
settings() {
  grep -a -o -m 1 'options: [ -~]*' "$1" | head -1 | tr ' ' '\n' |
    grep -a -v -E '^(threads|lookahead_threads|sliced_threads)=' | tr '\n' ' '
}
if [ -n "$(settings "$out/tormel.mp4")" ] && [ "$(settings "$out/tormel.mp4")" = "$(settings "$out/ffmpeg.mp4")" ]; then
  echo "x264 settings: the same (threads aside)"
else
  echo "x264 settings differ:"
  echo "  tormel: $(settings "$out/tormel.mp4")"
  echo "  ffmpeg: $(settings "$out/ffmpeg.mp4")"
fi
echo
echo "where the command's time went:"
"${run[@]}" "$tormel" encode -q -v ${jobs:+-j "$jobs"} --size 1920x1080 --codec libx264 --crf "$crf" \
  --preset "$preset" --gop "$gop" --pix-fmt yuv420p -o "$out/tormel.mp4" "$dir/photos" 2>&1 | sed 's/^tormel: notice: /  /'
