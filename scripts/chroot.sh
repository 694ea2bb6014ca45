# The pieces of the test scripts that make and run a Debian chroot
# (scripts/test-ffmpeg7.sh, tests/packages/chroot_test.sh), sourced by them:
# finding the Debian archive this machine's apt uses, and mounting what a
# run inside needs. The sourcing script sets root (the chroot's folder) and
# calls unmount_all when it ends.

mounted=()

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
