#!/usr/bin/env bash
# Times reading every frame of a KZD file as UYVY into numpy through the
# Python package against `kzd export -o x.uyvy` of the same frames, and
# prints seconds per run and the ratio Python / kzd (the target: at most 1.0).
#
# The frames are kzd's 1920x1080 pattern, written once; both read them from
# the page cache and verify every checksum. Python reads each frame into a
# new array, and again into one array reused (out=); kzd writes the frames to
# a file in the same folder. The commands take turns, one untimed round
# first, and every figure is the median.
#
# Usage: bench/python_read_vs_export.sh [BUILD_DIR]    (default: build-bench in the tree)
# Environment: FRAMES (100), RUNS (7), DIR for the temporary folder (default:
# the build folder), PIN for a command each run goes through ("taskset -c 12").
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
frames=${FRAMES:-100}
runs=${RUNS:-7}
pin=${PIN:-}
# shellcheck source=bench/medians.sh
source "$root/bench/medians.sh"
python=/usr/bin/python3
if ! "$python" -c 'import numpy' 2>/dev/null; then
  echo "$python with numpy is needed (the Debian packages python3 and python3-numpy)" >&2
  exit 1
fi
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kzd WirloKZD KZDReader >/dev/null
build=$(cd "$build" && pwd)
kzd=$build/bin/kzd
export PYTHONPATH=$root/python KZD_READER_LIBRARY=$build/lib/libKZDReader.so

work=$(mktemp -d "${DIR:-$build}/python-read.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$kzd" write frames.kzd --size hd1080 --frames "$frames" -q

names=(python python-out kzd-export)
commands=(
  "$pin $python $root/bench/read_uyvy.py frames.kzd"
  "$pin $python $root/bench/read_uyvy.py frames.kzd --reuse"
  "$pin $kzd export frames.kzd -o out.uyvy -y -q"
)

TIMEFORMAT='%R %U %S'
for ((run = 0; run <= runs; ++run)); do
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086 # the commands are words
    if ! { time ${commands[$i]} >/dev/null; } 2>one; then
      cat one >&2
      exit 1
    fi
    if ((run > 0)); then
      tail -n 1 one >>"times.${names[$i]}"
    fi
  done
done

echo "$frames frames of 1920x1080 UYVY with alpha ($(du -m frames.kzd | cut -f1) MB), $runs runs each, taking turns; medians"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo
printf '  %-12s %8s %9s %8s %8s\n' command "wall s" "fastest" frames/s "CPU s"
declare -A wall
for name in "${names[@]}"; do
  read -r wall[$name] fastest cpu <<<"$(run_figures "$name")"
  awk -v name="$name" -v wall="${wall[$name]}" -v fastest="$fastest" -v cpu="$cpu" -v frames="$frames" \
    'BEGIN { printf "  %-12s %8.3f %9.3f %8.1f %8.3f\n", name, wall, fastest, frames / wall, cpu }'
done
echo
awk -v py="${wall[python]}" -v out="${wall[python-out]}" -v kzd="${wall[kzd-export]}" 'BEGIN {
  printf "  python / kzd export:        %.2f (target: at most 1.0)\n", py / kzd
  printf "  python out= / kzd export:   %.2f\n", out / kzd
}'
