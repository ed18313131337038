#!/usr/bin/env bash
# Times `kzd write --raw` of 1920x1080 BGRA frames (or another size) against
# ffmpeg converting the same file to UYVY, and prints milliseconds per frame
# and the ratio kzd / ffmpeg (the target: at most 1.0); given another build
# (say, main before a change), its kzd takes its turn too.
#
# The input is ffmpeg's testsrc2, made once in a temporary folder that also
# takes every output, so that both read the same file and write to the same
# disk. The commands take turns, which keeps them under the same conditions
# on a shared machine (hyperfine would run each one's runs together), and
# every figure is the median over the runs. Besides the ffmpeg command as
# given, two variants show what the comparison hides: ffmpeg with its output
# flushed to the disk afterwards, as kzd's writer does before it closes the
# file, and ffmpeg scaling on one thread (`-threads 1` leaves the scale
# filter on several), as kzd converts on one.
#
# Usage: bench/e2e_vs_ffmpeg.sh [BUILD_DIR]    (default: build-bench in the tree)
# Environment: SIZE (1920x1080), BEFORE for a configured build folder of
# another tree, whose kzd (built there if needed) runs beside this one's as kzd-before, FRAMES (200), RUNS (7), DIR for the temporary folder (default:
# the build folder), CACHE=cold to drop the input from the page cache before
# every run (default warm: the input stays cached after it is made), PAUSE
# seconds to wait between deleting a command's old output and running it (0).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
frames=${FRAMES:-200}
runs=${RUNS:-7}
cache=${CACHE:-warm}
pause=${PAUSE:-0}
size=${SIZE:-1920x1080}
before=${BEFORE:-}

if [[ $cache != warm && $cache != cold ]]; then
  echo "CACHE must be warm or cold, not '$cache'" >&2
  exit 2
fi
# shellcheck source=bench/kzd_beside_ffmpeg.sh
source "$root/bench/kzd_beside_ffmpeg.sh"
if [[ -n $before ]]; then
  # A configured build of another tree: its kzd and plug-in are brought up to
  # date there, as this tree's are here.
  if [[ ! -f $before/CMakeCache.txt ]]; then
    echo "BEFORE=$before is not a configured build folder (no CMakeCache.txt): configure it with cmake -S TREE -B $before" >&2
    exit 1
  fi
  cmake --build "$before" -j "$(nproc)" --target kzd WirloKZD >/dev/null
  before=$(cd "$before" && pwd)
fi

work=$(mktemp -d "${DIR:-$build}/e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
input=$work/in.bgra

ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
  -pix_fmt bgra -f rawvideo "$input"
# Written back once, so that a cold run's input can be dropped from the cache.
sync "$input"
cat "$input" >/dev/null

# The ffmpeg command compared against, writing $1; the rest are options put
# before the input's.
ffmpeg_line() {
  local output=$1
  shift
  printf '%q ' ffmpeg -nostdin -loglevel error -threads 1 "$@" -f rawvideo -pix_fmt bgra -s "$size" \
    -i "$input" -pix_fmt uyvy422 -f rawvideo -y "$output"
}
names=(kzd ffmpeg ffmpeg+sync ffmpeg-1thread)
outputs=(out.kzd ffmpeg.uyvy sync.uyvy one-thread.uyvy)
# One command line per name, run with `eval` in the temporary folder.
commands=(
  "$(printf '%q ' "$kzd" write "${outputs[0]}" --raw "$size" "$input" -q)"
  "$(ffmpeg_line "${outputs[1]}")"
  "$(ffmpeg_line "${outputs[2]}") && sync ${outputs[2]}"
  "$(ffmpeg_line "${outputs[3]}" -filter_threads 1)"
)
if [[ -n $before ]]; then
  names+=(kzd-before)
  outputs+=(before.kzd)
  commands+=("$(printf '%q ' "$before/bin/kzd" write before.kzd --raw "$size" "$input" -q)")
fi

# One line per timed run: the name, then wall, user and system seconds.
# Each command's output of the round before is deleted just before it runs:
# no command pays for cutting off an old file (for kzd's, written back to
# the disk, that waits for the file system), and each gets back as much
# freshly freed memory as it fills. Memory freed seconds earlier can cost
# far more to fill again, as a virtual machine's host may have taken it back
# meanwhile. Round 0 makes the first outputs and is not timed.
TIMEFORMAT='%R %U %S'
times=$work/times
cd "$work"
for ((run = 0; run <= runs; ++run)); do
  for i in "${!names[@]}"; do
    rm -f "${outputs[$i]}"
    sleep "$pause"
    if [[ $cache == cold ]]; then
      dd if="$input" iflag=nocache count=0 status=none
    fi
    if ! { time eval "${commands[$i]}" >/dev/null; } 2>"$work/one"; then
      cat "$work/one" >&2
      exit 1
    fi
    if ((run > 0)); then
      echo "${names[$i]} $(tail -n 1 "$work/one")" >>"$times"
    fi
  done
done

model=$(lscpu | sed -n 's/^Model name: *//p')
echo "$frames frames of $size BGRA ($(du -h "$input" | cut -f1)), $runs runs each, taking turns"
echo "machine: $model, $(nproc) cores; $(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 }'), the input and outputs in $work"
if [[ $cache == warm ]]; then
  echo "page cache: warm (the input was just made and read once: every run reads it from memory)"
else
  echo "page cache: cold (the input dropped from it before every run)"
fi
ffmpeg -version | head -n 1 | cut -d' ' -f1-3
echo
awk -v frames="$frames" '
  function median(list, n,    sorted, i, j, t) {
    for (i = 1; i <= n; ++i) sorted[i] = list[i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) {
      t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
    }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  !($1 in count) { order[++names] = $1 }
  { n = ++count[$1]; wall[$1, n] = $2; cpu[$1, n] = $3 + $4 }
  END {
    printf "  %-15s %12s %12s %12s\n", "command", "ms/frame", "fastest", "CPU ms/frame"
    for (k = 1; k <= names; ++k) {
      name = order[k]; n = count[name]
      split("", w); split("", c)
      for (i = 1; i <= n; ++i) { w[i] = wall[name, i]; c[i] = cpu[name, i] }
      best = w[1]; for (i = 2; i <= n; ++i) if (w[i] < best) best = w[i]
      ms[name] = 1000 * median(w, n) / frames
      printf "  %-15s %12.2f %12.2f %12.2f\n", name, ms[name], 1000 * best / frames, 1000 * median(c, n) / frames
    }
    printf "  (medians; CPU is user + system time over all threads)\n\n"
    printf "  kzd / ffmpeg:                %.2f (target: at most 1.0)\n", ms["kzd"] / ms["ffmpeg"]
    printf "  kzd / ffmpeg with sync:      %.2f\n", ms["kzd"] / ms["ffmpeg+sync"]
    printf "  kzd / ffmpeg on one thread:  %.2f\n", ms["kzd"] / ms["ffmpeg-1thread"]
    if ("kzd-before" in ms) printf "  kzd / kzd-before:            %.2f\n", ms["kzd"] / ms["kzd-before"]
  }' "$times"
