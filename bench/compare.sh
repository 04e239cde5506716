#!/usr/bin/env bash
# Times the zedpict CLI as whole processes beside the floor of each conversion.
#
#   bench/compare.sh [BUILD_DIR]        (default: build)
#
# The floor (zedpict_bench_floor) reads the input in 1 MiB blocks and writes a file of the
# output's size in 1 MiB blocks; for a PNG input it decodes the PNG with libpng instead of
# reading it. Jobs, on pictures written by the library's own writer (zedpict_bench_make):
#   decode/D     zedpict decode PICT -> PPM, for each depth D
#   encode/D     zedpict encode --depth D PPM -> PICT
#   png/32       zedpict encode --depth 32 PNG -> PICT (floor: the libpng decode)
# Each job runs RUNS times, each run right after a run of its floor (turn about, so both meet
# the same load), under /usr/bin/time -v. Printed: the median wall time of job and floor, the
# median of the paired ratios, and the peak resident memory of the job and the floor.
# Environment: SIZE (default 6000x4000), DEPTHS (default "1 8 16 32"), RUNS (default 7),
# JOBS (default "decode encode png"), WORK (scratch folder, default BUILD_DIR/compare).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size="${SIZE:-6000x4000}"
depths="${DEPTHS:-1 8 16 32}"
runs="${RUNS:-7}"
jobs="${JOBS:-decode encode png}"
work="${WORK:-$build/compare}"

make_picture="$build/bench/zedpict_bench_make"
floor="$build/bench/zedpict_bench_floor"
cli="$(find "$build/tools" -type f -name zedpict -perm -u+x 2>/dev/null | head -n 1)"
for tool in "$make_picture" "$floor" "$cli" /usr/bin/time; do
  if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "compare.sh: missing ${tool:-the zedpict CLI}; build the project first" >&2
    exit 1
  fi
done
mkdir -p "$work"

# Runs a command once under /usr/bin/time -v; sets wall (seconds) and kib (peak RSS).
run_once() {
  local start=$EPOCHREALTIME end
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
  end=$EPOCHREALTIME
  wall=$(awk -v s="${start/,/.}" -v e="${end/,/.}" 'BEGIN { printf "%.5f", e - s }')
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
}

. "$root/bench/timing.sh"

# measure FLOOR_MODE INPUT OUTPUT_BYTES command...: RUNS pairs of (floor, job).
measure() {
  local mode=$1 input=$2 bytes=$3 i
  shift 3
  local walls="" floors="" ratios=""
  peak_kib=0 floor_kib=0
  for ((i = 0; i < runs; i++)); do
    run_once "$floor" "$mode" "$input" "$work/floor.out" "$bytes"
    local f=$wall
    if [ "$kib" -gt "$floor_kib" ]; then floor_kib=$kib; fi
    run_once "$@"
    if [ "$kib" -gt "$peak_kib" ]; then peak_kib=$kib; fi
    walls+="$wall"$'\n'
    floors+="$f"$'\n'
    ratios+="$(awk -v a="$wall" -v b="$f" 'BEGIN { print a / b }')"$'\n'
  done
  job_wall=$(printf "%s" "$walls" | median)
  floor_wall=$(printf "%s" "$floors" | median)
  ratio=$(printf "%s" "$ratios" | median)
}

row() {  # name
  awk -v n="$1" -v w="$job_wall" -v f="$floor_wall" -v r="$ratio" -v k="$peak_kib" \
    -v fk="$floor_kib" 'BEGIN {
    printf "%-10s %9.4f s %9.4f s %7.2fx %9.1f MiB %9.1f MiB\n", n, w, f, r, k / 1024, fk / 1024 }'
}

has_job() { [[ " $jobs " == *" $1 "* ]]; }

printf "picture %s, %s paired runs, medians, %s cores\n" "$size" "$runs" "$(nproc)"
printf "%-10s %11s %11s %8s %13s %13s\n" "job" "wall" "floor" "ratio" "peak RSS" "floor RSS"
for depth in $depths; do
  pict="$work/picture-$depth.pict"
  ppm="$work/picture-$depth.ppm"
  again="$work/again-$depth.pict"
  "$make_picture" "$depth" "$size" "$pict"
  "$cli" decode "$pict" "$ppm"
  cat "$pict" "$ppm" >/dev/null  # in the page cache before anything is timed

  if has_job decode; then
    measure copy "$pict" "$(stat -c %s "$ppm")" "$cli" decode "$pict" "$ppm"
    row "decode/$depth"
  fi
  if has_job encode; then
    "$cli" encode --depth "$depth" "$ppm" "$again"
    measure copy "$ppm" "$(stat -c %s "$again")" "$cli" encode --depth "$depth" "$ppm" "$again"
    row "encode/$depth"
  fi
  if has_job png && [ "$depth" = 32 ]; then
    png="$work/picture-$depth.png"
    "$cli" decode "$pict" "$png"
    "$cli" encode --depth 32 "$png" "$again"
    cat "$png" >/dev/null
    measure png "$png" "$(stat -c %s "$again")" "$cli" encode --depth 32 "$png" "$again"
    row "png/$depth"
    rm -f "$png"
  fi
  rm -f "$ppm" "$again" "$work/floor.out"
done
