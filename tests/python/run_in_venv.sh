#!/bin/sh
# The Python package's suite in a fresh venv that sees Debian's packages
# (numpy, pytest, setuptools), with the package installed into it by pip
# from a copy of its source: the package as a pip user has it.
# Usage: run_in_venv.sh PYTHON WORK_FOLDER PACKAGE_SOURCE TESTS
set -eu
python=$1 work=$2 source=$3 tests=$4
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
cp -R "$source" "$work/source"
"$work/venv/bin/python" -m pip install --no-build-isolation --no-index --quiet "$work/source"
cd "$work"
installed=$("$work/venv/bin/python" -c 'import kzd; print(kzd.__file__)')
case "$installed" in
  "$work/venv/"*) ;;
  *) echo "the venv imports kzd from $installed, not from its own install" >&2; exit 1 ;;
esac
exec "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$tests"
