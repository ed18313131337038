#!/bin/sh
# The plug-in's binary surface: what it exports, what it imports from the
# writer library, and how it finds that library. A host resolves the three
# entry points by name and the writer by soname beside the plug-in, so a
# change here breaks hosts even when every other test passes. It needs the
# writer and the C library, and no other library (a C++ runtime least of
# all): the sanitizers' runtimes are the only others allowed.
# Usage: check_library_shape.sh NM READELF LIBRARY
set -eu
nm=$1
readelf=$2
library=$3
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

exports=$("$nm" -D --defined-only "$library" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' VTClose VTOpen VTWrite)
[ "$exports" = "$expected" ] || fail "exports are not exactly VTOpen, VTWrite, VTClose:" $exports

imports=$("$nm" -D --undefined-only "$library" | awk '{print $NF}')
for symbol in _Z12BuildKZDFilePciibbb _Z12WriteKZDFilePcjPvS0_S0_S0_S0_b _Z12CloseKZDFilePc; do
  echo "$imports" | grep -qx "$symbol" || fail "does not import $symbol"
done

dynamic=$("$readelf" -d "$library")
echo "$dynamic" | grep -q '(NEEDED).*\[libKZDLib2\.so\]' || fail "does not need libKZDLib2.so"
echo "$dynamic" | grep -q '(RUNPATH).*\[\$ORIGIN\]' || fail "has no RUNPATH \$ORIGIN"
for needed in $(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case $needed in
    libKZDLib2.so | libc.so.* | libasan.so.* | libubsan.so.*) ;;
    *) fail "needs $needed" ;;
  esac
done

[ $status -eq 0 ] && echo "library shape as expected: $library"
exit $status
