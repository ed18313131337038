#!/bin/sh
# Configures the libraries alone (no tool, tests or benchmarks) and checks
# from CMake's trace that none of the tools', tests' or benchmarks'
# dependencies is looked for, so that a host developer's machine needs
# none of them. The trace must show the xxHash look-up: that proves it
# records the look-ups at all.
# Usage: check_libraries_only.sh SOURCE_DIR WORK_DIR
set -eu
source=$1
work=$2
rm -rf "$work"
cmake -S "$source" -B "$work" -DWIRLO_BUILD_TOOLS=OFF -DWIRLO_BUILD_TESTS=OFF -DWIRLO_BUILD_BENCH=OFF \
  --trace-expand --trace-redirect="$work.trace" >"$work.log"
lookups=$(grep -E '(find_package|find_library|find_path|pkg_check_modules|pkg_search_module)\(' "$work.trace" || true)
echo "$lookups" | grep -q 'find_library(XXHASH_LIBRARY' || {
  echo "FAIL: the trace holds no look-up of xxHash" >&2
  exit 1
}
unwanted=$(echo "$lookups" | grep -iE 'CLI11|GTest|gmock|benchmark|spng|yuv' || true)
if [ -n "$unwanted" ]; then
  echo "FAIL: the libraries-only configuration looks for:" >&2
  echo "$unwanted" >&2
  exit 1
fi
echo "libraries-only configuration looks for none of the tools', tests' or benchmarks' dependencies"
