#!/bin/bash
# The renderer as whole processes: `zedpict decode` of the renderer's benchmark pictures under
# /usr/bin/time -v, each case's best wall time of RUNS and its peak resident set. The 32-bit
# 6000 x 4000 raster picture is decoded drawn and --raw (the line module's own lines); the
# drawing-heavy picture at its own resolution and at 4x (--dpi 288); the growth families show
# whether time and memory follow the picture's size and the canvas (tinyframe: the tiny
# opcodes in a 16384 x 16384 frame, which the canvas draws in many bands).
#
#   bench/render_memory.sh [BUILD_DIR]        (needs -DZEDPICT_BUILD_BENCH=ON)
#   RUNS=3 OUT=ppm                            runs per case, output format (written to /dev/null,
#                                             so the disk's time stays out of the figures)
set -u
BUILD=${1:-build}
RUNS=${RUNS:-3}
OUT=${OUT:-ppm}
ZEDPICT=$BUILD/tools/zedpict
MAKE_RENDER=$BUILD/bench/zedpict_bench_render_make
MAKE_RASTER=$BUILD/bench/zedpict_bench_make
for tool in "$ZEDPICT" "$MAKE_RENDER" "$MAKE_RASTER"; do
  [ -x "$tool" ] || { echo "render_memory.sh: $tool not built" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$MAKE_RASTER" 32 6000x4000 "$WORK/raster32.pict" >/dev/null || exit 1
for name in heavy tiny:10000 tiny:40000 tiny:160000 poly:1000 poly:4000 poly:16000 \
    region:2000 region:8000 region:30000 frame:4096 frame:8192 frame:16384 \
    tinyframe:1000 tinyframe:10000 tinyframe:40000; do
  "$MAKE_RENDER" "$name" "$WORK/${name/:/-}.pict" || exit 1
done

# One case: LABEL, then the converter's arguments. Prints the best wall time and the largest
# peak RSS of RUNS runs.
measure() {
  local label=$1; shift
  local best="" peak=0 t m status
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -v -o "$WORK/time" "$ZEDPICT" decode "$@" >/dev/null 2>"$WORK/err"
    status=$?
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$WORK/time")
    m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time")
    [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN {exit !(a < b)}' && best=$t
    [ "$m" -gt "$peak" ] && peak=$m
  done
  printf '%-26s %8.2f s %10d KiB  %s\n' "$label" "$best" "$peak" \
    "$([ "$status" = 0 ] && echo ok || echo "status $status: $(head -c 100 "$WORK/err")")"
  eval "time_${label//[^a-zA-Z0-9]/_}=$best"
}

printf '%-26s %10s %14s\n' case "wall" "peak RSS"
measure raster32-raw --raw "$WORK/raster32.pict" --format "$OUT" /dev/null
measure raster32-render "$WORK/raster32.pict" --format "$OUT" /dev/null
measure heavy-72dpi "$WORK/heavy.pict" --format "$OUT" /dev/null
measure heavy-288dpi --dpi 288 "$WORK/heavy.pict" --format "$OUT" /dev/null
for name in tiny-10000 tiny-40000 tiny-160000 poly-1000 poly-4000 poly-16000 \
    region-2000 region-8000 region-30000 frame-4096 frame-8192 frame-16384 \
    tinyframe-1000 tinyframe-10000 tinyframe-40000; do
  measure "$name" "$WORK/$name.pict" --format "$OUT" /dev/null
done
awk -v a="$time_raster32_render" -v b="$time_raster32_raw" \
  'BEGIN {printf "raster32: drawn / raw = %.2f (goal <= 1.2)\n", a / b}'
awk -v a="$time_heavy_288dpi" -v b="$time_heavy_72dpi" \
  'BEGIN {printf "heavy: 4x / 1x = %.2f for 16x the pixels\n", a / b}'
