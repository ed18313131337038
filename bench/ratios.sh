#!/usr/bin/env bash
# Builds the frame benchmarks if needed, runs them once with glibc's
# allocator keeping freed memory and once with its defaults, and prints the
# ratios the plug-in is held to: VTWrite against the libyuv pipeline at
# 1920x1080 (at most 1.0) and the literal path against VTWrite (at least 8),
# then the three frame sizes and each row variant through the frame writer.
# Every figure is the median of several repetitions; with the allocator
# keeping freed memory the ratios come from one run.
#
# Usage: bench/ratios.sh [BUILD_DIR]          (default: build-bench in the tree)
# Environment: REPETITIONS (9), MIN_TIME seconds per repetition (0.2), CPU to
# pin the run to with taskset (the last one; empty for none).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
repetitions=${REPETITIONS:-9}
min_time=${MIN_TIME:-0.2}
cpu=${CPU-$(($(nproc) - 1))}
keep_freed=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRLO_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target wirlo_bench >/dev/null
bench=$build/bin/wirlo_bench
if [[ ! -x $bench ]]; then
  echo "no $bench: the benchmarks need Google Benchmark (libbenchmark-dev)" >&2
  exit 1
fi

pin=()
if [[ -n $cpu ]] && command -v taskset >/dev/null; then
  if taskset -c "$cpu" true 2>/dev/null; then
    pin=(taskset -c "$cpu")
  else
    echo "cannot pin to CPU $cpu: running unpinned" >&2
  fi
fi

frames='^(VTWrite|Literal|Libyuv|Memcpy|FrameWriter)/'

# "name microseconds" for the median of every benchmark matching $1 (the
# one time, with a single repetition).
medians() {
  "${pin[@]}" "$bench" --benchmark_filter="$1" \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null |
    awk -F, -v single=$((repetitions < 2)) '(single && $1 ~ /^"[A-Za-z]/) || $1 ~ /_median"$/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
      t = $3; u = $5
      if (u == "ns") t /= 1000; else if (u == "ms") t *= 1000; else if (u == "s") t *= 1e6
      print name, t
    }'
}

# The report for one run's medians on standard input; $1 is the note put
# after the two headline ratios.
report() {
  awk -v targets="$1" '
    { us[$1] = $2 }
    function ratio(a, b) { return (a in us && b in us && us[b] > 0) ? sprintf("%.2f", us[a] / us[b]) : "-" }
    function time(n) { return (n in us) ? sprintf("%.0f", us[n]) : "-" }
    END {
      split(targets, note, "|")
      printf "  VTWrite / libyuv at 1920x1080:  %s%s\n", ratio("VTWrite/1920x1080", "Libyuv/1920x1080"), note[1]
      printf "  literal / VTWrite at 1920x1080: %s%s\n\n", ratio("Literal/1920x1080", "VTWrite/1920x1080"), note[2]
      printf "  %-10s %9s %9s %9s %9s %15s %16s\n", "frame", "VTWrite", "libyuv", "memcpy", "literal", "VTWrite/libyuv", "literal/VTWrite"
      split("720x486 1920x1080 3840x2160", sizes, " ")
      for (i = 1; i <= 3; ++i) {
        s = sizes[i]
        printf "  %-10s %9s %9s %9s %9s %15s %16s\n", s, time("VTWrite/" s), time("Libyuv/" s), time("Memcpy/" s),
               time("Literal/" s), ratio("VTWrite/" s, "Libyuv/" s), ratio("Literal/" s, "VTWrite/" s)
      }
      printf "  (microseconds per frame)\n\n  each row variant through the frame writer at 1920x1080:\n"
      split("avx512 avx2 ssse3 portable", variants, " ")
      for (i = 1; i <= 4; ++i) {
        n = "FrameWriter/" variants[i] "/1920x1080"
        if (n in us) {
          printf "  %-10s %9s us, %s x libyuv\n", variants[i], time(n), ratio(n, "Libyuv/1920x1080")
        }
      }
    }'
}

# Keeping freed memory, one process runs everything side by side.
kept=$(
  export GLIBC_TUNABLES=$keep_freed
  medians "$frames"
)
# With the defaults, glibc sets its thresholds from the largest blocks freed
# so far, so each benchmark gets a process of its own, as a host writing
# frames of one size would be.
defaults=$(
  unset GLIBC_TUNABLES
  "$bench" --benchmark_list_tests --benchmark_filter="$frames" | while read -r name; do
    medians "^$name\$"
  done
)

echo "allocator keeping freed memory (GLIBC_TUNABLES=$keep_freed):"
report " (target: at most 1.0)| (target: at least 8)" <<<"$kept"
echo
echo "glibc's defaults (every frame's planes faulted in anew):"
report "|" <<<"$defaults"
echo
echo "VTWrite with the defaults over VTWrite keeping freed memory:"
join <(sort <<<"$defaults") <(sort <<<"$kept") |
  awk '$1 ~ /^VTWrite\// { printf "  %-20s %.2f (%.0f us more a frame)\n", $1, $2 / $3, $2 - $3 }'
