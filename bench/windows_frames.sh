#!/usr/bin/env bash
# The frame path on fresh 1920x1080 frames in the Windows DLLs, x64 and x86,
# under Wine, beside the Linux plug-in on the same machine: VTWrite, the
# frame writer forced to each row variant, the copy floor, and each
# variant's field line alone in L1. The Linux figures come from the frame
# benchmark (wirlo_bench), the Windows ones from the Windows timing host
# (wirlo_frame_timer.exe), which times the same cases the same way: a new
# frame from a 512 MiB ring on every call, a writer that does nothing.
#
# First with freed blocks kept for the next call (glibc's tunables on Linux;
# on Windows the timing host points the DLL's malloc and free at a cache of
# its own), which times the plug-in's own work; then VTWrite with each
# system's allocator as it is, whose fresh pages every call pays for, with
# the page faults per frame. Wine reports no page faults to the program,
# so the Windows ones are counted from outside, as the difference between
# two runs of different lengths.
#
# The three programs take turns, ROUNDS times; every figure is the median of
# the rounds' medians.
#
# Usage: bench/windows_frames.sh [LINUX_BUILD [WINDOWS_X64_BUILD [WINDOWS_X86_BUILD]]]
#        (default: build-bench, build-windows, build-windows-x86 in the tree,
#        configured and built as needed)
# Environment: ROUNDS (3), REPETITIONS per round (5), FRAMES per repetition
# on Windows (64), CPU to pin every run to (the last one; empty for none),
# JOBS for the builds (every core).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
absolute() { mkdir -p "$1" && cd "$1" && pwd; }
linux=$(absolute "${1:-$root/build-bench}")
win64=$(absolute "${2:-$root/build-windows}")
win86=$(absolute "${3:-$root/build-windows-x86}")
rounds=${ROUNDS:-3}
repetitions=${REPETITIONS:-5}
frames=${FRAMES:-64}
cpu=${CPU-$(($(nproc) - 1))}
jobs=${JOBS:-$(nproc)}
keep_freed=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000

configure() {  # build folder, options
  if [[ ! -f $1/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$@" >/dev/null
  fi
}
configure "$linux" -DCMAKE_BUILD_TYPE=Release -DWIRLO_BUILD_BENCH=ON
configure "$win64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
configure "$win86" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
cmake --build "$linux" -j "$jobs" --target wirlo_bench >/dev/null
for build in "$win64" "$win86"; do
  cmake --build "$build" -j "$jobs" --target wirlo_frame_timer wine_prefix >/dev/null
done
if [[ ! -x $linux/bin/wirlo_bench ]]; then
  echo "no $linux/bin/wirlo_bench: the benchmarks need Google Benchmark (libbenchmark-dev)" >&2
  exit 1
fi

pin=()
if [[ -n $cpu ]] && command -v taskset >/dev/null && taskset -c "$cpu" true 2>/dev/null; then
  pin=(taskset -c "$cpu")
fi

# Two runs on Linux: only the frame cases count page faults, and the
# benchmark's CSV wants the same counters in every row.
frame_cases='^(VTWrite/1920x1080/fresh|FrameWriter/[a-z0-9]+/1920x1080/fresh|Floor/1920x1080/fresh)$'
line_cases='^FieldLine/[a-z0-9]+$'

# "name time faults" for the Linux benchmark's medians of the cases matching $1.
linux_medians() {
  "${pin[@]}" "$linux/bin/wirlo_bench" --benchmark_filter="$1" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
    awk -F, '
      function scaled(t, u) { return u == "ns" ? t / 1000 : (u == "ms" ? t * 1000 : t) }
      $1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        # FieldLine in nanoseconds, frames in microseconds, as the timing host gives them
        print name, (name ~ /^FieldLine/ ? $3 : scaled($3, $5)), ($NF == "" ? "-" : $NF)
      }'
}

# The same for the Windows timing host in build $1, options after it.
windows_medians() {
  local build=$1
  shift
  (cd "$build/bench/plugin" &&
    "${pin[@]}" env WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all LC_ALL=C.UTF-8 wine wirlo_frame_timer.exe \
      WirloKZD.dll --repetitions "$repetitions" --frames "$frames" "$@") |
    awk 'NR > 1 { print $1, $2, $5 }'
}

# The Windows page faults per VTWrite with the system's allocator: the
# timing host makes `frames` x (repetitions + 1) calls, so two runs that
# differ by N frames a repetition, one repetition each, differ by 2N calls.
# The loader of the program's own kind ($2), so that the process counted is
# the program's: Debian's wine starts 64-bit programs in another process.
windows_faults() {
  local build=$1 loader=$2 short=8 long=40 counts=()
  for n in $short $long; do
    (cd "$build/bench/plugin" &&
      env WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all LC_ALL=C.UTF-8 /usr/bin/time -f '%R %F' -o "$faults" \
        "${pin[@]}" "$loader" wirlo_frame_timer.exe WirloKZD.dll --filter VTWrite/ --repetitions 1 --frames "$n" >/dev/null)
    counts+=("$(awk '{ print $1 + $2 }' "$faults")")
  done
  awk -v a="${counts[0]}" -v b="${counts[1]}" -v calls=$((2 * (long - short))) 'BEGIN { printf "%.0f\n", (b - a) / calls }'
}

results=$(mktemp)
faults=$(mktemp)
trap 'rm -f "$results" "$faults"' EXIT
unset GLIBC_TUNABLES
for ((round = 1; round <= rounds; ++round)); do
  for cases in "$frame_cases" "$line_cases"; do
    GLIBC_TUNABLES=$keep_freed linux_medians "$cases" | sed 's/^/linux kept /' >>"$results"
  done
  linux_medians '^VTWrite/1920x1080/fresh$' | sed 's/^/linux system /' >>"$results"
  for side in x64 x86; do
    build=$win64
    [[ $side == x86 ]] && build=$win86
    windows_medians "$build" --keep-freed | sed "s/^/$side kept /" >>"$results"
    windows_medians "$build" --filter VTWrite/ | sed "s/^/$side system /" >>"$results"
  done
done
faults64=$(windows_faults "$win64" "$(command -v wine64 || echo /usr/lib/wine/wine64)")
faults86=$(windows_faults "$win86" "$(command -v wine)")

awk -v faults64="$faults64" -v faults86="$faults86" '
  function median(key,   n, i, j, t, v) {
    n = split(times[key], v, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n == 0 ? "" : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
  }
  function cell(key) { m = median(key); return m == "" ? "-" : sprintf("%.0f", m) }
  function ratio(a, b) { x = median(a); y = median(b); return (x == "" || y == "" || y == 0) ? "-" : sprintf("%.2f", x / y) }
  {
    key = $1 SUBSEP $2 SUBSEP $3
    times[key] = times[key] " " $4
    if ($1 == "linux" && $2 == "system") linux_faults[$3] = $5
    if (!(($2, $3) in seen)) { seen[$2, $3] = 1; order[$2, ++count[$2]] = $3 }
  }
  END {
    for (k = 1; k <= 2; ++k) {
      kind = k == 1 ? "kept" : "system"
      print (k == 1 ? "freed blocks kept for the next call (the plug-in'"'"'s own work):" \
                    : "each system'"'"'s allocator as it is (every call'"'"'s planes are fresh pages):")
      printf "  %-36s %10s %10s %10s %10s %10s\n", "case", "Linux .so", "x64 DLL", "x86 DLL", "x64/Linux", "x86/x64"
      for (i = 1; i <= count[kind]; ++i) {
        c = order[kind, i]
        printf "  %-36s %10s %10s %10s %10s %10s\n", c, cell("linux" SUBSEP kind SUBSEP c), cell("x64" SUBSEP kind SUBSEP c),
               cell("x86" SUBSEP kind SUBSEP c), ratio("x64" SUBSEP kind SUBSEP c, "linux" SUBSEP kind SUBSEP c),
               ratio("x86" SUBSEP kind SUBSEP c, "x64" SUBSEP kind SUBSEP c)
      }
      print ""
    }
    print "  (microseconds per frame; FieldLine: nanoseconds per 1920-pixel line in L1)"
    printf "  page faults per VTWrite with the system'"'"'s allocator: Linux %s, x64 DLL %s, x86 DLL %s\n",
           linux_faults["VTWrite/1920x1080/fresh"], faults64, faults86
  }' "$results"
