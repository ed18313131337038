#!/bin/sh
# Installs a build into a fresh prefix and builds the example host in C
# against the installed tree, once with pkg-config and once with
# find_package(WirloKZD), each with a strict host's warnings as errors; each
# host then writes a file and reads it back verified. The other C examples
# are built with find_package and run, and the installed Python package
# reads a file. Also checks the
# installed layout: versioned plug-in, unversioned writer, headers under
# include/wirlokzd/ only.
# Usage: install_and_build_hosts.sh BUILD_DIR SOURCE_DIR WORK_DIR CC CXX [HOST_FLAGS]
set -eu
# Absolute, as CMake's prefix path and the RUNPATH need them.
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
cc=$4
cxx=$5
host_flags=${6:-}
strict="-Wall -Wextra -Wwrite-strings -pedantic-errors -Werror $host_flags"
. "$(dirname "$0")/fresh_install.sh"

pc=$(find "$prefix" -name WirloKZD.pc)
[ -n "$pc" ] || fail "no WirloKZD.pc installed"
libdir=$(dirname "$(dirname "$pc")")
[ "$(readlink "$libdir/libWirloKZD.so")" = libWirloKZD.so.1 ] || fail "libWirloKZD.so is not a link to libWirloKZD.so.1"
[ -e "$libdir/libWirloKZD.so.1" ] || fail "no libWirloKZD.so.1"
readelf -d "$libdir/libWirloKZD.so.1" | grep -q 'SONAME.*\[libWirloKZD\.so\.1\]' || fail "the plug-in's soname is not libWirloKZD.so.1"
readelf -d "$libdir/libKZDLib2.so" | grep -q 'SONAME.*\[libKZDLib2\.so\]' || fail "the writer's soname is not libKZDLib2.so"
loose=$(find "$prefix/include" -maxdepth 1 -type f)
[ -z "$loose" ] || fail "headers outside include/wirlokzd: $loose"

# pkg-config, as a Makefile would use it. The run finds the libraries through
# the RUNPATH given here, the writer beside the plug-in through its own.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
packages="WirloKZD KZDLib2 KZDReader"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 $strict "$source/examples/c_host/host.c" -o "$work/host_pkg_config" \
  $(pkg-config --cflags --libs $packages) -Wl,-rpath,"$(pkg-config --variable=libdir WirloKZD)"
"$work/host_pkg_config" "$work/pkg_config.kzd"
# The same host is valid C++, and a C++ host's names compile without warnings too.
# shellcheck disable=SC2046
"$cxx" -x c++ -std=c++17 $strict -fsyntax-only "$source/examples/c_host/host.c" $(pkg-config --cflags $packages)

# A C++ host reads the frames back through kzd::Reader from the installed reader.
cat >"$work/reader_host.cpp" <<'HOST'
#include <wirlokzd/kzd_reader.h>
int main(int, char** argv) {
  kzd::Reader reader(argv[1]);
  reader.Verify();
  return reader.frames().size() == 10 ? 0 : 1;
}
HOST
# shellcheck disable=SC2046
"$cxx" -std=c++17 $strict "$work/reader_host.cpp" -o "$work/reader_host" \
  $(pkg-config --cflags --libs KZDReader) -Wl,-rpath,"$(pkg-config --variable=libdir KZDReader)"
"$work/reader_host" "$work/pkg_config.kzd" || fail "the C++ host does not read back the 10 frames"

# find_package, from the prefix only: the host, the reader on the C read
# API and the host that loads the plug-in at run time.
for example in c_host c_reader dlopen_host; do
  cmake -S "$source/examples/$example" -B "$work/${example}_build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$strict" >"$work/${example}_configure.log"
  cmake --build "$work/${example}_build" >"$work/${example}_build.log"
done
"$work/c_host_build/c_host" "$work/find_package.kzd"
"$work/c_reader_build/c_reader" "$work/find_package.kzd" "$work/find_package.uyvy" >"$work/c_reader.txt"
grep -q "frame 9: tag 9" "$work/c_reader.txt" || fail "the C reader does not list the 10 frames"
"$work/dlopen_host_build/dlopen_host" "$work/dlopen.kzd" "$libdir/libWirloKZD.so.1" >/dev/null
"$work/c_reader_build/c_reader" "$work/dlopen.kzd" >/dev/null || fail "the run-time loading host's file does not read back"

# The Python package, from the prefix alone: it finds the installed reader
# library from its own folder. A sanitized library needs its runtimes loaded
# into the interpreter, which is not sanitized.
python=/usr/bin/python3
if "$python" -c 'import numpy' 2>/dev/null; then
  preload=
  case "$host_flags" in *sanitize=address*) preload="$($cc -print-file-name=libasan.so) $($cc -print-file-name=libubsan.so)" ;; esac
  env -u KZD_READER_LIBRARY PYTHONPATH="$prefix/lib/python3/dist-packages" LD_PRELOAD="$preload" \
    ASAN_OPTIONS=detect_leaks=0 "$python" -c '
import sys, kzd
with kzd.open(sys.argv[1]) as f:
    assert (f.width, f.height, len(f)) == (64, 48, 10), f
    assert f.verify() == []
    assert f[9].uyvy().tobytes() == open(sys.argv[2], "rb").read()[-f[9].uyvy().nbytes:]
' "$work/find_package.kzd" "$work/find_package.uyvy" || fail "the installed Python package does not read the file"
else
  echo "note: $python has no numpy (python3-numpy): the installed Python package is not tried"
fi

# The kzd tool, where it is installed, loads the plug-in by its unversioned
# name from beside bin/, and reads what the hosts wrote.
if [ -x "$prefix/bin/kzd" ]; then
  "$prefix/bin/kzd" write "$work/kzd.kzd" --size 16x8 --frames 2 --quiet
  "$prefix/bin/kzd" info "$work/find_package.kzd" >"$work/info.txt"
fi
echo "installed package builds and runs every host and reader"
