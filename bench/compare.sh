#!/usr/bin/env bash
# Times the zedpict CLI as whole processes against the floor of moving the same bytes.
#
#   bench/compare.sh [BUILD_DIR]        (default: build)
#
# For each depth it writes a test picture with the library's own writer (zedpict_bench_make),
# then runs under /usr/bin/time -v:
#   decode: zedpict decode PICT -> PPM
#   encode: zedpict encode PPM -> PICT at the same depth
#   floor:  cat of the input, plus writing a file of the output's size
# and prints the best wall time of RUNS runs (each run beside a run of its floor), its ratio
# to the floor, and the peak resident memory. Environment: SIZE (default 6000x4000), DEPTHS (default "1 8 16 32"), RUNS (default 3),
# WORK (scratch folder, default BUILD_DIR/compare).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size="${SIZE:-6000x4000}"
depths="${DEPTHS:-1 8 16 32}"
runs="${RUNS:-3}"
work="${WORK:-$build/compare}"

make_picture="$build/bench/zedpict_bench_make"
cli="$(find "$build/tools" -type f -name zedpict -perm -u+x 2>/dev/null | head -n 1)"
for tool in "$make_picture" "$cli" /usr/bin/time; do
  if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "compare.sh: missing ${tool:-the zedpict CLI}; build the project first" >&2
    exit 1
  fi
done
mkdir -p "$work"

# Runs a command once under /usr/bin/time -v; sets wall (seconds) and kib (peak RSS).
run_once() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
  end=$(date +%s%N)
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }')
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
}

# The floor of a conversion: read the whole input, write a file as large as the output.
floor_once() {
  run_once sh -c 'cat "$1" >/dev/null && head -c "$2" /dev/zero >"$3"' floor "$1" "$2" "$work/floor.out"
}

# Runs the conversion and its floor RUNS times each, turn about, so that both meet the same
# load; keeps the best wall time and the largest peak memory of each.
measure() {  # input, output size in bytes, command...
  local input=$1 bytes=$2 i
  shift 2
  best_wall="" peak_kib=0 floor_wall="" floor_kib=0
  for ((i = 0; i < runs; i++)); do
    floor_once "$input" "$bytes"
    if [ -z "$floor_wall" ] || awk -v a="$wall" -v b="$floor_wall" 'BEGIN { exit !(a < b) }'; then
      floor_wall=$wall
    fi
    if [ "$kib" -gt "$floor_kib" ]; then floor_kib=$kib; fi
    run_once "$@"
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
    fi
    if [ "$kib" -gt "$peak_kib" ]; then peak_kib=$kib; fi
  done
}

row() {  # name, wall, floor wall, peak KiB, floor peak KiB
  awk -v n="$1" -v w="$2" -v f="$3" -v k="$4" -v fk="$5" 'BEGIN {
    printf "%-12s %9.3f s %9.3f s %7.2fx %9.1f MiB %9.1f MiB\n", n, w, f, w / f, k / 1024, fk / 1024 }'
}

printf "picture %s, best of %s runs\n" "$size" "$runs"
printf "%-12s %11s %11s %8s %13s %13s\n" "" "wall" "floor" "ratio" "peak RSS" "floor RSS"
for depth in $depths; do
  pict="$work/picture-$depth.pict"
  ppm="$work/picture-$depth.ppm"
  again="$work/again-$depth.pict"
  "$make_picture" "$depth" "$size" "$pict"
  cat "$pict" >/dev/null  # in the page cache before anything is timed

  "$cli" decode "$pict" "$ppm"
  measure "$pict" "$(stat -c %s "$ppm")" "$cli" decode "$pict" "$ppm"
  row "decode/$depth" "$best_wall" "$floor_wall" "$peak_kib" "$floor_kib"

  "$cli" encode --depth "$depth" "$ppm" "$again"
  measure "$ppm" "$(stat -c %s "$again")" "$cli" encode --depth "$depth" "$ppm" "$again"
  row "encode/$depth" "$best_wall" "$floor_wall" "$peak_kib" "$floor_kib"
  rm -f "$ppm" "$again" "$work/floor.out"
done
