#!/usr/bin/env bash
# The Python package's speed beside kzd's own, three figures:
#   reading every frame as UYVY into numpy / `kzd export -o x.uyvy` of the
#     same frames (whole processes; the target: at most 0.4);
#   reading every frame as BGRA / as UYVY, in one Python process each (the
#     reading loop alone; the target: at most 1.5);
#   writing the frames from numpy with kzd.create / `kzd write --raw` of the
#     same bytes (Python's writing loop, from kzd.create to the file closed,
#     beside kzd's whole process; the target: at most 1.1), and the same of
#     whole processes, where Python's start (about 0.06 s) counts too.
#
# The frames are kzd's 1920x1080 pattern, written once, and its BGRA frames
# as a raw file for the writers; everything reads from the page cache and
# every read verifies its checksum. Python reads each frame into a new
# array, and again into one array reused (out=); kzd export writes to a file
# in the same folder. The commands take turns, one untimed round first, and
# every figure is the median.
#
# Usage: bench/python_read_vs_export.sh [BUILD_DIR]    (default: build-bench in the tree)
# Environment: FRAMES (100), RUNS (7), DIR for the temporary folder (default:
# the build folder; it takes about 9 MB a frame), PIN for a command each run
# goes through ("taskset -c 12").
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
export PYTHONPATH=$root/python KZD_READER_LIBRARY=$build/lib/libKZDReader.so \
  KZD_PLUGIN_LIBRARY=$build/lib/libWirloKZD.so

work=$(mktemp -d "${DIR:-$build}/python-read.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$kzd" write frames.kzd --size hd1080 --frames "$frames" -q
"$python" -c '
import sys, kzd
with kzd.open("frames.kzd") as f, open("frames.bgra", "wb") as out:
    for frame in f:
        out.write(frame.bgra().tobytes())'

names=(python python-out python-bgra kzd-export python-write kzd-write)
commands=(
  "$pin $python $root/bench/read_frames.py frames.kzd"
  "$pin $python $root/bench/read_frames.py frames.kzd --reuse"
  "$pin $python $root/bench/read_frames.py frames.kzd --format bgra"
  "$pin $kzd export frames.kzd -o out.uyvy -y -q"
  "$pin $python $root/bench/write_frames.py frames.bgra 1920x1080 python.kzd"
  "$pin $kzd write kzd.kzd --raw 1920x1080 frames.bgra -y -q"
)

TIMEFORMAT='%R %U %S'
for ((run = 0; run <= runs; ++run)); do
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086 # the commands are words
    if ! { time ${commands[$i]} >out; } 2>one; then
      cat one >&2
      exit 1
    fi
    if ((run > 0)); then
      tail -n 1 one >>"times.${names[$i]}"
      # The Python scripts' last line is their loop's seconds.
      [[ ${names[$i]} == python* ]] && tail -n 1 out >>"loop.${names[$i]}"
    fi
  done
done
cmp -s python.kzd kzd.kzd || { echo "kzd.create and kzd write --raw made different files" >&2; exit 1; }

echo "$frames frames of 1920x1080 UYVY with alpha ($(du -m frames.kzd | cut -f1) MB), $runs runs each, taking turns; medians"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo
printf '  %-12s %8s %9s %8s %8s %8s\n' command "wall s" "fastest" frames/s "CPU s" "loop s"
declare -A wall loop
for name in "${names[@]}"; do
  read -r wall[$name] fastest cpu <<<"$(run_figures "$name")"
  loop[$name]=$([[ -f loop.$name ]] && median <"loop.$name" || echo "-")
  awk -v name="$name" -v wall="${wall[$name]}" -v fastest="$fastest" -v cpu="$cpu" -v frames="$frames" \
    -v loop="${loop[$name]}" \
    'BEGIN { printf "  %-12s %8.3f %9.3f %8.1f %8.3f %8s\n", name, wall, fastest, frames / wall, cpu, loop }'
done
echo
awk -v py="${wall[python]}" -v out="${wall[python-out]}" -v kzd="${wall[kzd-export]}" \
  -v uyvy="${loop[python]}" -v bgra="${loop[python-bgra]}" \
  -v write="${wall[python-write]}" -v write_loop="${loop[python-write]}" -v kzd_write="${wall[kzd-write]}" -v frames="$frames" 'BEGIN {
  printf "  python / kzd export:          %.2f (target: at most 0.4)\n", py / kzd
  printf "  python out= / kzd export:     %.2f\n", out / kzd
  printf "  bgra() / uyvy() in Python:    %.2f (target: at most 1.5; %.2f ms / %.2f ms a frame)\n", bgra / uyvy,
    1000 * bgra / frames, 1000 * uyvy / frames
  printf "  kzd.create / kzd write --raw: %.2f (target: at most 1.1); whole processes %.2f\n", write_loop / kzd_write,
    write / kzd_write
}'
