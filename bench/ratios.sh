#!/usr/bin/env bash
# Builds the frame benchmarks if needed, runs them once with glibc's
# allocator keeping freed memory and once with its defaults, and prints the
# ratios the plug-in is held to, each between figures of the same run:
#  - fresh frames (a different frame from memory on every call, as hosts
#    write them): VTWrite against the floor at 1920x1080 (at most 1.2) and
#    3840x2160 (at most 1.15), and against the pattern floor, VTWrite's own
#    walk and stores without the arithmetic, which says how much is left;
#  - one frame over and over, in the cache: VTWrite against the libyuv
#    pipeline at 1920x1080 (at most 1.0) and the literal path against VTWrite
#    (at least 8);
#  - each row variant through the frame writer at 1920x1080, against libyuv
#    (AVX2 at most 1.4, AVX-VNNI at most 1.2) and, on fresh frames, the floor,
#    and on fresh 3840x2160 frames against that floor;
# then every frame size both ways. Every figure is the median of several
# repetitions, with the spread of the repetitions (standard deviation over
# mean) of the noisiest benchmark; with the allocator keeping freed memory
# the ratios come from one run, whose repetitions of all the benchmarks are
# interleaved in random order, so that a shared machine's drift falls on
# each figure of a ratio alike.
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

frames='^(VTWrite|Literal|Libyuv|Floor|PatternFloor|FrameWriter)/'
lines='^FieldLine/'

# "name microseconds spread" for the median of every benchmark matching $1
# (the one time and a spread of 0, with a single repetition).
medians() {
  "${pin[@]}" "$bench" --benchmark_filter="$1" --benchmark_enable_random_interleaving=true \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null |
    awk -F, -v single=$((repetitions < 2)) '
      function micros(t, u) { return u == "ns" ? t / 1000 : (u == "ms" ? t * 1000 : (u == "s" ? t * 1e6 : t)) }
      $1 !~ /^"[A-Za-z]/ { next }
      { name = $1; gsub(/"/, "", name) }
      single { print name, micros($3, $5), 0; next }
      name ~ /_(median|mean|stddev)$/ {
        kind = name; sub(/.*_/, "", kind); sub(/_[a-z]+$/, "", name)
        value[name, kind] = micros($3, $5)
        if (kind == "median") order[++n] = name
      }
      END {
        for (i = 1; i <= n; ++i) {
          m = order[i]; mean = value[m, "mean"]
          print m, value[m, "median"], (mean > 0 ? value[m, "stddev"] / mean : 0)
        }
      }'
}

# The report for one run's medians on standard input; $1 says whether to
# print the targets after the headline ratios.
report() {
  awk -v targets="$1" '
    { us[$1] = $2; spread[$1] = $3; if ($3 >= widest) { widest = $3; noisiest = $1 } }
    function ratio(a, b) { return (a in us && b in us && us[b] > 0) ? sprintf("%.2f", us[a] / us[b]) : "-" }
    function time(n) { return (n in us) ? sprintf("%.0f", us[n]) : "-" }
    function target(text) { return targets ? "   (target: " text ")" : "" }
    END {
      printf "  fresh frames, VTWrite / floor at 1920x1080:  %s%s\n", ratio("VTWrite/1920x1080/fresh", "Floor/1920x1080/fresh"), target("at most 1.2")
      printf "  fresh frames, VTWrite / floor at 3840x2160:  %s%s\n", ratio("VTWrite/3840x2160/fresh", "Floor/3840x2160/fresh"), target("at most 1.15")
      printf "  fresh frames, VTWrite / pattern floor at 1920x1080:  %s\n", ratio("VTWrite/1920x1080/fresh", "PatternFloor/1920x1080/fresh")
      printf "  fresh frames, VTWrite / pattern floor at 3840x2160:  %s\n", ratio("VTWrite/3840x2160/fresh", "PatternFloor/3840x2160/fresh")
      printf "  one frame, VTWrite / libyuv at 1920x1080:    %s%s\n", ratio("VTWrite/1920x1080", "Libyuv/1920x1080"), target("at most 1.0")
      printf "  one frame, literal / VTWrite at 1920x1080:   %s%s\n\n", ratio("Literal/1920x1080", "VTWrite/1920x1080"), target("at least 8")

      split("720x486 1920x1080 3840x2160", sizes, " ")
      printf "  one frame over and over:\n"
      printf "  %-10s %9s %9s %9s %9s %15s %14s %16s\n", "frame", "VTWrite", "libyuv", "floor", "literal", "VTWrite/libyuv", "VTWrite/floor", "literal/VTWrite"
      for (i = 1; i <= 3; ++i) {
        s = sizes[i]
        printf "  %-10s %9s %9s %9s %9s %15s %14s %16s\n", s, time("VTWrite/" s), time("Libyuv/" s), time("Floor/" s),
               time("Literal/" s), ratio("VTWrite/" s, "Libyuv/" s), ratio("VTWrite/" s, "Floor/" s), ratio("Literal/" s, "VTWrite/" s)
      }
      printf "\n  fresh frames:\n"
      printf "  %-10s %9s %9s %9s %9s %15s %14s %16s\n", "frame", "VTWrite", "libyuv", "floor", "pattern", "VTWrite/libyuv",
             "VTWrite/floor", "VTWrite/pattern"
      for (i = 1; i <= 3; ++i) {
        s = sizes[i]; f = "/fresh"
        printf "  %-10s %9s %9s %9s %9s %15s %14s %16s\n", s, time("VTWrite/" s f), time("Libyuv/" s f), time("Floor/" s f),
               time("PatternFloor/" s f), ratio("VTWrite/" s f, "Libyuv/" s f), ratio("VTWrite/" s f, "Floor/" s f),
               ratio("VTWrite/" s f, "PatternFloor/" s f)
      }
      printf "  (microseconds per frame)\n\n  each row variant through the frame writer at 1920x1080, and fresh at 3840x2160:\n"
      printf "  %-10s %9s %10s %9s %10s %12s %10s\n", "variant", "one frame", "x libyuv", "fresh", "x floor", "fresh 2160p", "x floor"
      split("avx512 avxvnni avx2 ssse3 portable", variants, " ")
      split("| at most 1.2| at most 1.4||", variant_targets, "|")
      for (i = 1; i <= 5; ++i) {
        n = "FrameWriter/" variants[i] "/1920x1080"
        if (n in us) {
          u = "FrameWriter/" variants[i] "/3840x2160/fresh"
          printf "  %-10s %9s %10s %9s %10s %12s %10s%s\n", variants[i], time(n), ratio(n, "Libyuv/1920x1080"), time(n "/fresh"),
                 ratio(n "/fresh", "Floor/1920x1080/fresh"), time(u), ratio(u, "Floor/3840x2160/fresh"), (targets && variant_targets[i] != "") ? "   (target: x libyuv" variant_targets[i] ")" : ""
        }
      }
      if ("FieldLine/libyuv" in us) {
        printf "\n  each variant'"'"'s field line, one 1920-pixel line in L1, against libyuv'"'"'s two calls:\n"
        for (i = 1; i <= 5; ++i) {
          n = "FieldLine/" variants[i]
          if (n in us) {
            printf "  %-10s %9.0f ns %6s\n", variants[i], 1000 * us[n], ratio(n, "FieldLine/libyuv")
          }
        }
        printf "  %-10s %9.0f ns\n", "libyuv", 1000 * us["FieldLine/libyuv"]
      }
      printf "\n  widest spread of the repetitions: %.1f %% (%s)\n", 100 * widest, noisiest
    }'
}

# Keeping freed memory, one process runs everything side by side, the field
# lines in L1 too.
kept=$(
  export GLIBC_TUNABLES=$keep_freed
  medians "$frames|$lines"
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
report 1 <<<"$kept"
echo
echo "glibc's defaults (every frame's planes faulted in anew):"
report 0 <<<"$defaults"
echo
echo "VTWrite with the defaults over VTWrite keeping freed memory:"
join <(sort <<<"$defaults") <(sort <<<"$kept") |
  awk '$1 ~ /^VTWrite\// { printf "  %-26s %.2f (%.0f us more a frame)\n", $1, $2 / $4, $2 - $4 }'
