#!/usr/bin/env bash
# Times `kzd export` of 1920x1080 frames to numbered PNG files against
# ffmpeg writing PNG files of the same frames, and prints seconds per run,
# frames per second and the ratio kzd / ffmpeg (the target: at most 1.0).
#
# The frames are ffmpeg's testsrc2, written once into a KZD file through the
# plug-in; ffmpeg reads them from kzd's y4m export of that file, so both
# start from the same pictures, decoded from a file in the page cache. The
# peers are ffmpeg as it runs by default (its PNG encoder on several
# threads) and ffmpeg encoding on one thread. The commands take turns, each
# into a folder emptied just before it runs, and every figure is the median.
#
# Usage: bench/png_export_vs_ffmpeg.sh [BUILD_DIR]    (default: build-bench in the tree)
# Environment: FRAMES (100), RUNS (7), DIR for the temporary folder (default:
# the build folder), LEVEL for kzd's --png-level (default: kzd's own).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
frames=${FRAMES:-100}
runs=${RUNS:-7}
size=1920x1080

# shellcheck source=bench/kzd_beside_ffmpeg.sh
source "$root/bench/kzd_beside_ffmpeg.sh"
# shellcheck source=bench/medians.sh
source "$root/bench/medians.sh"

work=$(mktemp -d "${DIR:-$build}/png-export.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
  -pix_fmt bgra -f rawvideo - | "$kzd" write frames.kzd --raw "$size" - -q
"$kzd" export frames.kzd -o frames.y4m -q

names=(kzd ffmpeg ffmpeg-1thread)
level=()
if [[ -n ${LEVEL:-} ]]; then
  level=(--png-level "$LEVEL")
fi
commands=(
  "$(printf '%q ' "$kzd" export frames.kzd -o out/f_%04d.png -q "${level[@]}")"
  "ffmpeg -nostdin -loglevel error -i frames.y4m out/f_%04d.png"
  "ffmpeg -nostdin -loglevel error -i frames.y4m -threads 1 out/f_%04d.png"
)

# Round 0 warms the caches and is not timed. One file per command holds its
# wall seconds, one line per run.
TIMEFORMAT='%R %U %S'
for ((run = 0; run <= runs; ++run)); do
  for i in "${!names[@]}"; do
    rm -rf out
    mkdir out
    if ! { time eval "${commands[$i]}" >/dev/null; } 2>one; then
      cat one >&2
      exit 1
    fi
    if ((run > 0)); then
      tail -n 1 one >>"times.${names[$i]}"
    fi
    du -sb out | cut -f1 >"size.${names[$i]}"
  done
done

echo "$frames frames of $size (testsrc2), $runs runs each, taking turns; medians"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
ffmpeg -version | head -n 1 | cut -d' ' -f1-3
echo
printf '  %-15s %8s %9s %8s %8s %8s\n' command "wall s" "fastest" frames/s "CPU s" "PNG MB"
declare -A wall
for name in "${names[@]}"; do
  read -r wall[$name] fastest cpu <<<"$(run_figures "$name")"
  awk -v name="$name" -v wall="${wall[$name]}" -v fastest="$fastest" -v cpu="$cpu" -v frames="$frames" \
    -v bytes="$(cat "size.$name")" \
    'BEGIN { printf "  %-15s %8.2f %9.2f %8.1f %8.2f %8.1f\n", name, wall, fastest, frames / wall, cpu, bytes / 1e6 }'
done
echo "  (CPU is user + system time over all threads)"
echo
awk -v kzd="${wall[kzd]}" -v ffmpeg="${wall[ffmpeg]}" -v one="${wall[ffmpeg-1thread]}" 'BEGIN {
  printf "  kzd / ffmpeg:               %.2f (target: at most 1.0)\n", kzd / ffmpeg
  printf "  kzd / ffmpeg on one thread: %.2f\n", kzd / one
}'
