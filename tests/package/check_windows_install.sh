#!/bin/sh
# Installs a Windows build into a fresh prefix and checks the layout Windows
# and CMake packages expect: the DLLs side by side in bin/ (the loader looks
# beside a host and on PATH), their import libraries in lib/, no DLL in lib/.
# Then every file the CMake package names exists, and a host in C built
# against the prefix, once with pkg-config and once with find_package(WirloKZD),
# runs under Wine with only bin/ on its PATH and writes a file.
# The example reader on the C read API, built the same way, reads their
# files back through bin/'s KZDReader.dll, which the Python package names.
# Usage: check_windows_install.sh BUILD_DIR SOURCE_DIR WORK_DIR TOOLCHAIN_FILE CC EMULATOR...
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
toolchain=$4
cc=$5
shift 5
. "$(dirname "$0")/fresh_install.sh"

for dll in WirloKZD.dll KZDLib2.dll KZDReader.dll; do
  [ -f "$prefix/bin/$dll" ] || fail "no bin/$dll"
done
for implib in libWirloKZD.dll.a libKZDLib2.dll.a libKZDReader.dll.a; do
  [ -f "$prefix/lib/$implib" ] || fail "no import library lib/$implib"
done
stray=$(find "$prefix" -name '*.dll' ! -path "$prefix/bin/*")
[ -z "$stray" ] || fail "DLLs outside bin/: $stray"

# The Python package names the reader DLL from its own folder.
package=$prefix/lib/python3/dist-packages/kzd
reader=$(sed -n 's/^LIBRARY = "\(.*\)"$/\1/p' "$package/_location.py")
[ -f "$package/$reader" ] || fail "the Python package's reader library $reader is not there"

# Every file the CMake package names, per configuration, is there, DLLs in
# bin/ and import libraries in lib/.
named=$(sed -n 's/.*IMPORTED_\(LOCATION\|IMPLIB\)_[A-Z]* "\${_IMPORT_PREFIX}\/\([^"]*\)".*/\1 \2/p' \
  "$prefix"/lib/cmake/WirloKZD/WirloKZDTargets-*.cmake)
[ -n "$named" ] || fail "the CMake package names no file"
echo "$named" | while read -r kind file; do
  [ -f "$prefix/$file" ] || fail "the CMake package names $file, which is not installed"
  case "$kind $file" in
    "LOCATION bin/"*.dll | "IMPLIB lib/"*.dll.a) ;;
    *) fail "the CMake package puts its $kind at $file" ;;
  esac
done

cat >"$work/host.c" <<'HOST'
#include <stdio.h>
#include <string.h>
#include <wirlokzd/kzd_last_error.h>
#include <wirlokzd/vt_entry.h>

int main(int argc, char** argv) {
  static unsigned char pixels[16 * 8 * 4];
  int ok = argc == 2;
  memset(pixels, 0x80, sizeof pixels);
  ok = ok && VTOpen(argv[1], 16, 8, 32);
  for (unsigned frame = 0; ok && frame < 3; ++frame) {
    ok = VTWrite(argv[1], frame, 16, 8, pixels);
  }
  if (!(ok && VTClose(argv[1]))) {
    fprintf(stderr, "%s\n", KZDLastError());
    return 1;
  }
  return 0;
}
HOST
# A prefix of only its own .pc files: none of the build machine's.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror "$work/host.c" -o "$work/host_pkg_config.exe" \
  $(pkg-config --cflags --libs WirloKZD KZDLib2)

mkdir -p "$work/cmake_host"
cat >"$work/cmake_host/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(windows_host LANGUAGES C)
find_package(WirloKZD 1 REQUIRED)
add_executable(host ../host.c)
target_link_libraries(host PRIVATE WirloKZD::plugin WirloKZD::kzdlib2)
PROJECT
# The toolchain keeps package look-ups inside the mingw tree, so the package
# is named by its folder, as a cross-compiling host developer names it.
cmake -S "$work/cmake_host" -B "$work/cmake_host/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DWirloKZD_DIR="$prefix/lib/cmake/WirloKZD" >"$work/cmake_host.log"
cmake --build "$work/cmake_host/build" >>"$work/cmake_host.log"
# The example reader on the C read API, against the same prefix.
cmake -S "$source/examples/c_reader" -B "$work/c_reader" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DWirloKZD_DIR="$prefix/lib/cmake/WirloKZD" >"$work/c_reader.log"
cmake --build "$work/c_reader" >>"$work/c_reader.log"

# Wine's PATH holds bin/ and nothing of the build tree; Wine sees the Unix
# root as drive Z:.
windows() { echo "Z:$1" | tr / '\\'; }
for host in "$work/host_pkg_config.exe" "$work/cmake_host/build/host.exe"; do
  out="$work/$(basename "$host" .exe).kzd"
  env WINEPATH="$(windows "$prefix/bin")" "$@" "$host" "$(windows "$out")" ||
    fail "$host did not write its file through bin/'s DLLs"
  [ -s "$out" ] || fail "$host wrote nothing"
  env WINEPATH="$(windows "$prefix/bin")" "$@" "$work/c_reader/c_reader.exe" "$(windows "$out")" \
    >"$work/c_reader.txt" || fail "the example reader did not read $out through bin/'s KZDReader.dll"
  grep -q "frame 2: tag 2" "$work/c_reader.txt" || fail "the example reader did not list $out's frames"
done
echo "installed Windows package: DLLs in bin/, import libraries in lib/, both hosts and the reader run"
