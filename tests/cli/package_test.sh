#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what is in place,
# then builds two consumers against that prefix, a C one with pkg-config
# and a C++ one with find_package(Tormel), runs them and reads their
# videos back.
#   package_test.sh BUILD_DIR CONSUMER_DIR CMAKE C_COMPILER
set -euo pipefail
build=$1 consumer=$2 cmake=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The file the dynamic linker takes for libtormel when it runs $1.
loaded_tormel() {
  local path
  path=$(ldd "$1" | awk '$1 ~ /^libtormel\.so/ { print $3 }')
  [ -n "$path" ] && realpath "$path"
}

# Pictures, codec and size of a video: "codec,width,height,pictures".
probe() {
  ffprobe -v error -select_streams v:0 -count_frames \
    -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$1"
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

real=$(find "$prefix" -name 'libtormel.so.*.*.*' -type f)
[ -n "$real" ] || fail "no libtormel.so.X.Y.Z installed"
libdir=$(dirname "$real")
major=${real##*/libtormel.so.}
major=${major%%.*}
for f in include/tormel.h include/tormel/bitmap.hpp include/tormel/version.h bin/tormel share/man/man1/tormel.1 \
         share/bash-completion/completions/tormel; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
for f in libtormel.so libtormel.so.$major pkgconfig/tormel.pc cmake/Tormel/TormelConfig.cmake \
         cmake/Tormel/TormelConfigVersion.cmake cmake/Tormel/TormelTargets.cmake; do
  [ -e "$libdir/$f" ] || fail "missing $libdir/$f"
done
soname=$(readelf -d "$real" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[ "$soname" = "libtormel.so.$major" ] || fail "SONAME is '$soname'"

# The installed command finds the installed library by itself.
"$prefix/bin/tormel" --version | grep -q "library interface 700" || fail "installed tormel --version"
[ "$(loaded_tormel "$prefix/bin/tormel")" = "$(realpath "$real")" ] || fail "installed tormel does not use $libdir"

# The man page reads without warnings, its version filled in; the
# completion completes.
! grep -n '@' "$prefix/share/man/man1/tormel.1" || fail "man page: a placeholder is left"
grep -q "^\.TH TORMEL 1 \"\" \"Tormel [0-9]*\.[0-9]*\"" "$prefix/share/man/man1/tormel.1" || fail "man page: no version"
if command -v man >/dev/null; then
  # (without the sanitizer runtime a sanitizer build preloads for the library)
  warnings=$(env -u LD_PRELOAD MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/tormel.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page: $warnings"
fi
completed=$(bash -c 'source "$1"; COMP_WORDS=(tormel encode --keep); COMP_CWORD=2; _tormel; echo "${COMPREPLY[*]}"' _ \
  "$prefix/share/bash-completion/completions/tormel")
[ "$completed" = "--keep-going" ] || fail "completion of 'tormel encode --keep' gives '$completed'"

# pkg-config where only tormel's own .pc file is known: a dynamic link needs
# no FFmpeg package; a static one still lists FFmpeg's libraries.
PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs tormel >/dev/null || fail "pkg-config without FFmpeg's .pc files"
dynamic=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --libs tormel)
[[ " $dynamic " == *" -ltormel "* && " $dynamic " != *" -lav"* ]] || fail "dynamic flags are '$dynamic'"
static=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --static --libs tormel)
for lib in -ltormel -lavformat -lavcodec -lavutil -lswscale -lstdc++; do
  [[ " $static " == *" $lib "* ]] || fail "static flags lack $lib: $static"
done

# C with pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion tormel)" != "" ] || fail "pkg-config does not know tormel"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror "$consumer/consumer.c" -o "$work/consumer_c" $(pkg-config --cflags --libs tormel)
[ "$(LD_LIBRARY_PATH=$libdir loaded_tormel "$work/consumer_c")" = "$(realpath "$real")" ] || fail "consumer_c loads another libtormel"
LD_LIBRARY_PATH=$libdir "$work/consumer_c" "$work/c.avi"
[ "$(probe "$work/c.avi")" = "rawvideo,64,48,10" ] || fail "c.avi is '$(probe "$work/c.avi")'"

# C++ with find_package.
"$cmake" -S "$consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
grep -q "^Tormel_DIR:PATH=$libdir/cmake/Tormel$" "$work/build/CMakeCache.txt" || fail "find_package found another Tormel"
"$cmake" --build "$work/build" >/dev/null
[ "$(loaded_tormel "$work/build/consumer_cpp")" = "$(realpath "$real")" ] || fail "consumer_cpp loads another libtormel"
"$work/build/consumer_cpp" "$work/cpp.mp4"
[ "$(probe "$work/cpp.mp4")" = "h264,64,48,10" ] || fail "cpp.mp4 is '$(probe "$work/cpp.mp4")'"
echo "package: installed, consumed with pkg-config and find_package"
