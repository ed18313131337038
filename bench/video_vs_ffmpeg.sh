#!/usr/bin/env bash
# Times kzd reading and writing video files itself against the ffmpeg pipes
# it replaces, and prints the ratios kzd / pipe (the target: at most 1.0):
#
#   write   kzd write out.kzd in.mov
#           ffmpeg -i in.mov -pix_fmt bgra -f rawvideo - | kzd write piped.kzd --raw WxH -
#   export  kzd export in.kzd -o out.mkv
#           kzd export in.kzd -o - | ffmpeg -i - -c:v ffv1 piped.mkv
#
# and the exact 4:2:2 import (kzd's own FFV1 and y4m exports written back,
# their planes stored as they are) against the export of the same frames
# (the target: at most 1.0 too):
#
#   import-mkv  kzd write back.kzd exact.mkv    against export-alpha
#   import-y4m  kzd write back.kzd exact.y4m    against export-y4m (kzd export in.kzd -o out.y4m)
#
# in.mov is ffmpeg's testsrc2 as ProRes 422 HQ, the usual render; in.kzd is
# written from it without alpha, as the y4m that the pipe carries has none.
# The export with alpha (FFV1's yuva422p, a quarter more samples) is timed
# too, beside the same pipe, to show what keeping the alpha costs.
#
# The commands take turns, so that a shared machine's drift hits all alike;
# each figure is the median wall time over the runs. Every command runs
# under `taskset -c $CPUS`, the pipes' two processes included, so that the
# libraries' threads and the pipe's second process get the same processors.
#
# Usage: bench/video_vs_ffmpeg.sh [BUILD_DIR]    (default: build-bench in the tree)
# Environment: FRAMES (50), RUNS (5), CPUS (default: the last processor),
# SIZE (1920x1080), DIR for
# the temporary folder (default: the build folder).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
frames=${FRAMES:-50}
runs=${RUNS:-5}
cpus=${CPUS:-$(($(nproc) - 1))}
size=${SIZE:-1920x1080}
# shellcheck source=bench/kzd_beside_ffmpeg.sh
source "$root/bench/kzd_beside_ffmpeg.sh"

work=$(mktemp -d "${DIR:-$build}/video.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
  -pix_fmt yuv422p10le -c:v prores_ks -profile:v hq in.mov
"$kzd" write in.kzd in.mov --depth 24 -q
"$kzd" write alpha.kzd in.mov -q
"$kzd" export alpha.kzd -o exact.mkv -q
"$kzd" export in.kzd -o exact.y4m -q

pin="taskset -c $cpus"
ffmpeg="ffmpeg -nostdin -loglevel error -y"
names=(write write-pipe export export-pipe export-alpha import-mkv export-y4m import-y4m)
commands=(
  "$pin $kzd write out.kzd in.mov -q -y"
  "$pin $ffmpeg -i in.mov -pix_fmt bgra -f rawvideo - | $pin $kzd write piped.kzd --raw $size - -q -y"
  "$pin $kzd export in.kzd -o out.mkv -q -y"
  "$pin $kzd export in.kzd -o - -q | $pin $ffmpeg -i - -c:v ffv1 piped.mkv"
  "$pin $kzd export alpha.kzd -o alpha.mkv -q -y"
  "$pin $kzd write back.kzd exact.mkv -q -y"
  "$pin $kzd export in.kzd -o out.y4m -q -y"
  "$pin $kzd write back.kzd exact.y4m --depth 24 -q -y"
)

# One line per timed run: the name and its wall seconds. Round 0 warms the
# page cache and the outputs' blocks and is not timed.
TIMEFORMAT=%R
for ((run = 0; run <= runs; ++run)); do
  for i in "${!names[@]}"; do
    if ! seconds=$({ time eval "${commands[$i]}" >/dev/null; } 2>&1); then
      echo "${names[$i]} failed: $seconds" >&2
      exit 1
    fi
    if ((run > 0)); then
      echo "${names[$i]} $seconds" >>times
    fi
  done
done

echo "$frames frames of $size, ProRes 422 HQ in; $runs runs each, taking turns, on CPUs $cpus"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3)"
echo
# The medians, then the ratios of the medians.
awk -v frames="$frames" -v names="${names[*]}" '
  { seconds[$1] = seconds[$1] " " $2 }
  function median(list,    values, n, i, j, t) {
    n = split(list, values, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && values[j - 1] + 0 > values[j] + 0; --j) {
      t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
    }
    return values[int((n + 1) / 2)]
  }
  END {
    count = split(names, name, " ")
    for (k = 1; k <= count; ++k) {
      m[name[k]] = median(seconds[name[k]])
      printf "  %-13s %8.2f ms/frame\n", name[k], 1000 * m[name[k]] / frames
    }
    printf "\n  write:  kzd / pipe          %.2f (target: at most 1.0)\n", m["write"] / m["write-pipe"]
    printf "  export: kzd / pipe          %.2f (target: at most 1.0)\n", m["export"] / m["export-pipe"]
    printf "  export with alpha / pipe    %.2f (the pipe drops the alpha)\n", m["export-alpha"] / m["export-pipe"]
    printf "  exact import / export, mkv  %.2f (target: at most 1.0)\n", m["import-mkv"] / m["export-alpha"]
    printf "  exact import / export, y4m  %.2f (target: at most 1.0)\n", m["import-y4m"] / m["export-y4m"]
  }' times
