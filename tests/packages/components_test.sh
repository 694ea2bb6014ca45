#!/usr/bin/env bash
# Every installed file belongs to one of the components the Debian packages
# are made of (cmake/debian_packages.cmake), so none is left out of them:
# the components installed one by one give exactly the files of the whole
# install, none twice, and each holds what its package is for.
#   components_test.sh BUILD_DIR CMAKE
set -euo pipefail
build=$1 cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

files() { (cd "$1" && find . \( -type f -o -type l \) | sed 's:^\./::' | sort); }

"$cmake" --install "$build" --prefix "$work/all" >/dev/null
files "$work/all" >"$work/all.list"
: >"$work/parts.list"
for component in library dev command python; do
  "$cmake" --install "$build" --prefix "$work/$component" --component "$component" >/dev/null
  [ -d "$work/$component" ] || fail "component $component installs nothing"
  files "$work/$component" | sed "s:^:$component :" >>"$work/parts.list"
done

missing=$(cut -d' ' -f2 "$work/parts.list" | sort | comm -23 "$work/all.list" -)
[ -z "$missing" ] || fail "in no component: $missing"
twice=$(cut -d' ' -f2 "$work/parts.list" | sort | uniq -d)
[ -z "$twice" ] || fail "in two components: $twice"

# What each component holds, by the files' places.
while read -r component file; do
  case $component:$file in
    library:lib/libtormel.so.7 | library:lib/libtormel.so.7.* | library:lib/*/libtormel.so.7 | library:lib/*/libtormel.so.7.*) ;;
    dev:include/* | dev:lib/libtormel.so | dev:lib/*/libtormel.so | dev:lib/pkgconfig/tormel.pc | dev:lib/*/pkgconfig/tormel.pc) ;;
    dev:lib/cmake/Tormel/* | dev:lib/*/cmake/Tormel/*) ;;
    command:bin/tormel | command:share/man/man1/tormel.1* | command:share/bash-completion/completions/tormel) ;;
    python:*/tormel/*.py) ;;
    *) fail "$file is in the component $component" ;;
  esac
done <"$work/parts.list"
for want in "library lib" "dev include/tormel/recorder.h" "command bin/tormel" "python "; do
  grep -q "^$want" "$work/parts.list" || fail "no $want"
done
echo "components: every installed file in exactly one"
