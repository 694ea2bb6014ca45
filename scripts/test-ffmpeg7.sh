#!/usr/bin/env bash
# Builds and tests a copy of the source tree on Debian 13 "trixie", which
# ships FFmpeg 7.1, in a chroot: the normal build with every test, then the
# sanitizer build with every test (scripts/test.sh without its fuzzing).
#
#   bash scripts/test-ffmpeg7.sh [SOURCE]   (default: the repository this script is in)
#
# The chroot is made once with debootstrap, from the Debian archive this
# machine's apt already uses, and kept in ${TORMEL_CHROOT_CACHE:-/var/cache/tormel}/trixie;
# a chroot whose making did not finish is made again. Each run copies the
# source's tracked files (edits not yet committed included, build folders
# left out) into it. /proc, /dev, /dev/pts and /dev/shm are mounted for the
# run and unmounted when the script ends, however it ends. The exit status is
# the test suite's. Needs root.
#
# The AddressSanitizer build runs there too (TORMEL_CHROOT_SANITIZE=0 leaves
# it out);
# TORMEL_DEBIAN_MIRROR overrides the archive read from apt's sources.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source_tree=$(cd "${1:-$here}" && pwd)
cache=${TORMEL_CHROOT_CACHE:-/var/cache/tormel}
root=$cache/trixie
ready=$root/.tormel-chroot-ready
copy=/usr/src/tormel          # inside the chroot

say() { echo "== FFmpeg 7.1 (Debian 13 chroot): $* (at ${SECONDS} s)"; }

# quietly, debian_mirror, the mounts.
. "$here/scripts/chroot.sh"

[ "$(id -u)" -eq 0 ] || { echo "test-ffmpeg7.sh: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
git -C "$source_tree" rev-parse --git-dir >/dev/null 2>&1 ||
  { echo "test-ffmpeg7.sh: $source_tree is not a git checkout" >&2; exit 1; }

mkdir -p "$cache"
exec 9>"$cache/trixie.lock"
flock 9                        # one run at a time uses the chroot
trap unmount_all EXIT
trap "exit 130" INT
trap "exit 143" TERM
unmount_stale

if [ ! -f "$ready" ]; then
  mirror=${TORMEL_DEBIAN_MIRROR:-$(debian_mirror)}
  [ -n "$mirror" ] || { echo "test-ffmpeg7.sh: no Debian archive found in apt's sources" >&2; exit 1; }
  say "making the chroot (debootstrap)"
  bash "$here/scripts/install-deps.sh" debootstrap
  rm -rf --one-file-system "$root"
  quietly debootstrap --variant=minbase trixie "$root" "$mirror"
  touch "$ready"
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true   # for apt inside

say "copying $(git -C "$source_tree" ls-files | wc -l) tracked files"
rm -rf --one-file-system "$root$copy"
mkdir -p "$root$copy"
(cd "$source_tree" && git ls-files -z | while IFS= read -r -d '' f; do
   [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"
 done | tar --null -T - -cf -) | tar -xf - -C "$root$copy"

mount_for_run
say "running scripts/test.sh inside (packages, then the builds and their tests)"
status=0
chroot "$root" /usr/bin/env -i \
  HOME=/root TMPDIR=/tmp LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  TORMEL_FUZZ_SECONDS=0 TORMEL_FFMPEG7=0 TORMEL_PACKAGES=0 TORMEL_SANITIZE_STAGE="${TORMEL_CHROOT_SANITIZE:-1}" \
  bash -c "cd $copy && exec bash scripts/test.sh" || status=$?
say "finished with status $status"
exit "$status"
