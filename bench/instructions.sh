#!/usr/bin/env bash
# Instruction counts per iteration of benchmarks, under callgrind: steady figures on a busy
# machine, where times are not.
#
#   bench/instructions.sh BENCH_BINARY [FILTER] [ITERATIONS]
#   e.g. bench/instructions.sh build/bench/zedpict_bench_kernels 'unpackBits' 200
#
# Each matching benchmark runs alone, ITERATIONS times (default 100), counting only its timed
# loop; the figure is instructions per iteration.
set -euo pipefail
bin=$1
filter=${2:-.}
iterations=${3:-100}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf "%-44s %14s\n" benchmark "instr/iter"
# A failed self-check makes the binary exit 1; its counts are still shown.
names=$("$bin" --iterations="$iterations" --benchmark_filter="$filter" --benchmark_list_tests 2>/dev/null || true)
for name in $names; do
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
      "$bin" --iterations="$iterations" --benchmark_filter="^${name}\$" >/dev/null 2>&1 || true
    total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    printf "%-44s %14.0f\n" "${name%/iterations:*}" "$(awk -v t="${total:-0}" -v n="$iterations" 'BEGIN { print t / n }')"
done
