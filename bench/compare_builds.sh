#!/usr/bin/env bash
# Compares the frame benchmarks of two builds (say, main before a change and
# the tree with it), taking turns so that both see the same drift of a
# shared machine, and prints for each benchmark the range of the medians
# each build got over the turns, in the benchmark's own unit.
#
# Usage: bench/compare_builds.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR
# Environment: TURNS (3), REPETITIONS per turn (5), MIN_TIME seconds per
# repetition (0.2), CPU to pin to (the last one; empty for none), FILTER
# (the rows the targets name).
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BEFORE_BUILD_DIR AFTER_BUILD_DIR" >&2
  exit 2
fi
for build in "$@"; do
  if [[ ! -x $build/bin/wirlo_bench ]]; then
    echo "no $build/bin/wirlo_bench: build the wirlo_bench target there first" >&2
    exit 1
  fi
done
turns=${TURNS:-3}
repetitions=${REPETITIONS:-5}
min_time=${MIN_TIME:-0.2}
cpu=${CPU-$(($(nproc) - 1))}
filter=${FILTER:-'^(ConvertLine/|FrameWriter/|VTWrite/|Floor/)'}
export GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000

pin=()
if [[ -n $cpu ]] && command -v taskset >/dev/null && taskset -c "$cpu" true 2>/dev/null; then
  pin=(taskset -c "$cpu")
fi

if [[ ! $repetitions =~ ^[1-9][0-9]*$ || ! $turns =~ ^[1-9][0-9]*$ ]]; then
  echo "REPETITIONS and TURNS must be whole numbers of at least 1, not '$repetitions' and '$turns'" >&2
  exit 2
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((turn = 1; turn <= turns; ++turn)); do
  for side in before after; do
    build=$1
    [[ $side == after ]] && build=$2
    "${pin[@]}" "$build/bin/wirlo_bench" --benchmark_filter="$filter" \
      --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
      --benchmark_min_time="$min_time" 2>/dev/null |
      awk -v side="$side" -v single=$((repetitions < 2)) '
        # One repetition has no aggregates: its one row is the median.
        single && $1 ~ /\// && $2 ~ /^[0-9.]+$/ { print side, $1, $2, $3; next }
        $1 ~ /_median$/ { name = $1; sub(/_median$/, "", name); print side, name, $2, $3 }' \
        >>"$results"
  done
done

if [[ ! -s $results ]]; then
  echo "no benchmark matched FILTER '$filter' in either build" >&2
  exit 1
fi
awk '
  { key = $2; unit[key] = $4
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    k = $1 SUBSEP key
    if (!(k in lo) || $3 < lo[k]) lo[k] = $3
    if (!(k in hi) || $3 > hi[k]) hi[k] = $3 }
  END {
    printf "%-40s %21s %21s\n", "benchmark (median range over the turns)", "before", "after"
    for (i = 1; i <= n; ++i) {
      key = order[i]; b = "before" SUBSEP key; a = "after" SUBSEP key
      printf "%-40s %10s-%-7s %s %10s-%-7s %s\n", key, lo[b], hi[b], unit[key], lo[a], hi[a], unit[key]
    }
  }' "$results"
