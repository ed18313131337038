#!/bin/sh
# Fails when a test's name carries a parameter's value as GoogleTest prints
# it (for a struct, its bytes, pointers included): such names change from
# build to build, and `ctest -R NAME` and test history lose them.
# Usage: check_test_names.sh CTEST BUILD_DIR
set -eu
names=$("$1" --test-dir "$2" -N)
if printf '%s\n' "$names" | grep -E 'GetParam\(\) =|object <'; then
  echo "these test names carry parameter values: name the parameters instead" >&2
  exit 1
fi
printf '%s\n' "$names" | tail -n 1
