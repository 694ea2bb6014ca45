#!/usr/bin/env bash
# The Debian packages as a Debian 12 user gets them: builds them
# (cpack -G DEB, in build-deb), checks them with lintian (no errors), installs
# them with apt-get into a clean Debian 12 chroot, with their dependencies,
# and uses every interface there without LD_LIBRARY_PATH:
#  - the library is in the loader's cache after the install;
#  - `tormel demo` records;
#  - python3 records a numpy clip with the package;
#  - the package installed with pip into a venv (offline, from the source
#    tree) finds the packaged library and records;
#  - the C example of the README (examples/record_rgb.c) builds with
#    pkg-config and runs.
# The recordings are read back on this machine (ffprobe, ffmpeg): their
# pictures, times and pixels.
#
#   bash tests/packages/chroot_test.sh
#
# The chroot is made once with debootstrap --variant=minbase bookworm, from
# the Debian archive this machine's apt already uses, and kept unchanged in
# ${TORMEL_CHROOT_CACHE:-/var/cache/tormel}/bookworm: each run works in an
# overlay over it (in a copy of it where no overlay can be mounted), so each
# run installs into a clean system. The packages apt downloads there are kept
# in .../bookworm-archives for the next run. TORMEL_DEBIAN_MIRROR overrides
# the archive read from apt's sources. Needs root.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TORMEL_CHROOT_CACHE:-/var/cache/tormel}
pristine=$cache/bookworm
ready=$pristine/.tormel-chroot-ready
archives=$cache/bookworm-archives
build=$here/build-deb

say() { echo "== Debian packages (Debian 12 chroot): $* (at ${SECONDS} s)"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# quietly, debian_mirror, the mounts.
. "$here/scripts/chroot.sh"

[ "$(id -u)" -eq 0 ] || { echo "chroot_test.sh: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
bash "$here/scripts/install-deps.sh" debootstrap lintian dpkg-dev file binutils ffmpeg

say "building the packages"
rm -f "$build"/*.deb
quietly cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORMEL_DEBIAN_PACKAGES=ON \
  -DTORMEL_BUILD_TESTS=OFF -DTORMEL_BUILD_BENCH=OFF -DTORMEL_BUILD_EXAMPLES=OFF -DTORMEL_BUILD_FUZZERS=OFF
quietly cmake --build "$build" -j "$(nproc)"
(cd "$build" && quietly cpack -G DEB)
debs=("$build"/*.deb)
names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort | tr '\n' ' ')
[ "$names" = "libtormel-dev libtormel7 python3-tormel tormel " ] || fail "packages made: $names"

say "lintian"
lint_status=0
lint=$(lintian --fail-on error "${debs[@]}" 2>&1) || lint_status=$?
grep -v "running with root privileges" <<<"$lint" || true
[ "$lint_status" -eq 0 ] || fail "lintian found errors ($lint_status)"

mkdir -p "$cache" "$archives"
exec 9>"$cache/bookworm.lock"
flock 9                        # one run at a time uses the chroot
work=$(mktemp -d)
root=$work/root
trap 'unmount_all; rm -rf --one-file-system "$work"' EXIT
trap "exit 130" INT
trap "exit 143" TERM

if [ ! -f "$ready" ]; then
  mirror=${TORMEL_DEBIAN_MIRROR:-$(debian_mirror)}
  [ -n "$mirror" ] || { echo "chroot_test.sh: no Debian archive found in apt's sources" >&2; exit 1; }
  say "making the chroot (debootstrap)"
  rm -rf --one-file-system "$pristine"
  quietly debootstrap --variant=minbase bookworm "$pristine" "$mirror"
  touch "$ready"
fi

mkdir -p "$root" "$work/upper" "$work/overlay-work"
if mount -t overlay tormel-bookworm -o "lowerdir=$pristine,upperdir=$work/upper,workdir=$work/overlay-work" "$root" \
  2>/dev/null; then
  mounted+=("$root")
else
  say "no overlay here: copying the chroot"
  cp -a "$pristine/." "$root"
fi
mount_for_run
mount_at "$root/var/cache/apt/archives" --bind "$archives"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true   # for apt inside
mkdir -p "$root/tmp/debs" "$root/tmp/example" "$root/tmp/out"
cp "${debs[@]}" "$root/tmp/debs/"
cp "$here/examples/record_rgb.c" "$root/tmp/example/"
(cd "$here" && git ls-files -z python/tormel python/setup.py python/setup.cfg python/README.md |
   tar --null -T - -cf -) | tar -xf - -C "$root/tmp"

# Runs a shell command in the chroot, with a clean environment.
inside() {
  chroot "$root" /usr/bin/env -i HOME=/root TMPDIR=/tmp LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -euo pipefail -c "$1"
}

say "apt-get install ./*.deb (and a C compiler with pkg-config for the example, venv for pip)"
quietly inside "apt-get update -qq && apt-get install -y -qq --no-install-recommends /tmp/debs/*.deb \
  gcc libc6-dev pkg-config python3-venv python3-setuptools python3-wheel"
inside "ldconfig -p | grep -q 'libtormel.so.7 '" || fail "libtormel.so.7 is not in the loader's cache"
for f in /usr/share/man/man1/tormel.1.gz /usr/share/bash-completion/completions/tormel \
         /usr/include/tormel/recorder.h /usr/lib/python3/dist-packages/tormel/__init__.py; do
  [ -f "$root$f" ] || fail "not installed: $f"
done

say "the three interfaces"
inside "tormel demo /tmp/out/demo.avi --raw --seconds 1 --size 64x48 --fps 10 --quiet"
inside "python3 -c '
import numpy as np, tormel
with tormel.Writer(\"/tmp/out/numpy.mkv\", fps=10) as w:
    for n in range(4):
        w.write(np.full((48, 64, 3), 20 + 60 * n, np.uint8))
'"
quietly inside "python3 -m venv --system-site-packages /tmp/venv && /tmp/venv/bin/pip install --no-index /tmp/python"
inside "cd /tmp && /tmp/venv/bin/python -c '
import numpy as np, tormel
assert tormel.__file__.startswith(\"/tmp/venv/\"), tormel.__file__
with tormel.Writer(\"/tmp/out/venv.mkv\", fps=10) as w:
    for n in range(4):
        w.write(np.full((48, 64, 3), 200 - 60 * n, np.uint8))
'"
inside "cd /tmp/example && gcc -o record_rgb record_rgb.c \$(pkg-config --cflags --libs tormel) && ./record_rgb /tmp/out/rgb.mp4" \
  >"$work/rgb.out" || fail "the C example: $(cat "$work/rgb.out")"

say "reading the recordings back"
out=$root/tmp/out
times() { ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$1" | cut -d, -f1 | grep . | tr '\n' ' '; }
# Each picture's pixels as numbers, one a line: "picture N: values...".
pixels() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt "$2" - | od -An -tu1 -v; }

# The demo's pattern, compared with the same command on this machine.
[ "$(times "$out/demo.avi")" = "0.000000 0.100000 0.200000 0.300000 0.400000 0.500000 0.600000 0.700000 0.800000 0.900000 " ] ||
  fail "demo times: $(times "$out/demo.avi")"
LD_LIBRARY_PATH=$build/src "$build/tools/tormel" demo "$work/demo.avi" --raw --seconds 1 --size 64x48 --fps 10 --quiet
cmp -s <(pixels "$out/demo.avi" yuv420p) <(pixels "$work/demo.avi" yuv420p) || fail "demo pictures differ from this machine's"

# Four grey pictures, 20, 80, 140, 200 from the package, 200, 140, 80, 20
# from the venv's, within 2 after the encoder.
greys() {
  pixels "$1" gray | awk -v size=$((64 * 48)) -v first="$2" -v step="$3" '
    { for (i = 1; i <= NF; i++) { want = first + step * int(n / size); d = $i - want;
        if (d > 2 || d < -2) { printf "picture %d, pixel %d: %d, not %d\n", n / size, n % size, $i, want; bad = 1; exit 1 }
        n++ } }
    END { if (!bad && n != 4 * size) { printf "%d pixels, not %d\n", n, 4 * size; exit 1 } }'
}
for clip in numpy venv; do
  [ "$(times "$out/$clip.mkv")" = "0.000000 0.100000 0.200000 0.300000 " ] || fail "$clip times: $(times "$out/$clip.mkv")"
done
greys "$out/numpy.mkv" 20 60 || fail "numpy pixels"
greys "$out/venv.mkv" 200 -60 || fail "the venv's pixels"

# The example's 90 pictures at 30/s: red x + n, green y, blue 128; its
# first picture within 3 on average after the encoder.
grep -q "^/tmp/out/rgb.mp4: 90 pictures, libx264 in mp4, 320x240 at 30/1 per second" "$work/rgb.out" ||
  fail "the C example said: $(cat "$work/rgb.out")"
count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$out/rgb.mp4")
[ "$count" = 90 ] || fail "the C example wrote $count pictures"
ffmpeg -v error -i "$out/rgb.mp4" -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1 -v | awk '
  { for (i = 1; i <= NF; i++) { p = int(n / 3); c = n % 3; x = p % 320; y = int(p / 320);
      want = c == 0 ? x % 256 : c == 1 ? y : 128; d = $i - want; sum += d < 0 ? -d : d; n++ } }
  END { if (n != 320 * 240 * 3 || sum / n > 3) { printf "%d values, mean difference %.2f\n", n, sum / n; exit 1 } }' ||
  fail "the C example's first picture"

say "passed"
