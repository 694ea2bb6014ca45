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

# Runs a command with its output kept in a log, shown only when it fails.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { tail -n 40 "$log"; echo "failed ($status): $*"; }
  rm -f "$log"
  return "$status"
}

# The first Debian archive in apt's sources that serves this machine's own
# release (not its security or updates suites), from deb822 .sources files
# and one-line .list files alike.
debian_mirror() {
  local codename files=()
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  shopt -s nullglob
  files+=(/etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list)
  shopt -u nullglob
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v want="$codename" '
    function consider(types, uris, suites,   n, s, u, i) {
      if (found || types !~ /(^|[ \t])deb([ \t]|$)/) return
      n = split(suites, s, /[ \t]+/)
      for (i = 1; i <= n; i++) if (s[i] == want) { split(uris, u, /[ \t]+/); print u[1]; found = 1; return }
    }
    function flush() { if (enabled != "no") consider(types, uris, suites); types = uris = suites = ""; enabled = "" }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[ \t]*$/) { flush(); next }
      line = $0; key = tolower(line); sub(/:.*/, "", key); sub(/^[^:]*:[ \t]*/, "", line)
      if (key == "types") types = line
      else if (key == "uris") uris = line
      else if (key == "suites") suites = line
      else if (key == "enabled") enabled = tolower(line)
      next
    }
    $1 == "deb" {
      i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      consider("deb", $i, $(i + 1))
    }
    END { flush() }' "${files[@]}" | sed 's:/*$::'
}

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" || true
  done
  mounted=()
}

# Mounts left behind by a run that was killed before it could clean up,
# deepest first.
unmount_stale() {
  local m
  awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r m; do umount "$m" 2>/dev/null || umount -l "$m"; done
}

mount_at() {
  local target=$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}

# The chroot gets a /dev of its own, so that no test, running as root, can
# remove or replace a device of this machine: a few device nodes on a tmpfs,
# a private instance of devpts for pseudo-terminals, and a tmpfs for shared
# memory.
mount_for_run() {
  local node name major minor
  mount_at "$root/proc" -t proc proc
  mount_at "$root/dev" -t tmpfs -o mode=755,nosuid tormel-dev
  for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$node"
    mknod -m 666 "$root/dev/$name" c "$major" "$minor"
  done
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount_at "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts
  ln -s pts/ptmx "$root/dev/ptmx"
  mount_at "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tormel-shm
}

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
  TORMEL_FUZZ_SECONDS=0 TORMEL_FFMPEG7=0 TORMEL_SANITIZE_STAGE="${TORMEL_CHROOT_SANITIZE:-1}" \
  bash -c "cd $copy && exec bash scripts/test.sh" || status=$?
say "finished with status $status"
exit "$status"
