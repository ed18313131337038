# Sourced by the package checks once they have set $build and $work: installs
# the build into $prefix, a fresh folder in $work, and defines fail.
prefix=$work/prefix
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "${work:?}"/*
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
