#!/bin/bash
# The Pillow plugin as whole processes under /usr/bin/time -v: the peak resident set of
# Image.open + load() of a 6000 x 4000 32-bit picture, against Pillow's own PNG reader on the
# same pixels (written by `zedpict decode`), and of Image.thumbnail((256, 256)) on both. The
# goal: the plugin's load within 1.25 times the PNG's.
#
#   bench/pillow_memory.sh [BUILD_DIR]        (needs -DZEDPICT_BUILD_BENCH=ON and python3-pil)
#   RUNS=3 PYTHON=/usr/bin/python3
set -u
BUILD=${1:-build}
RUNS=${RUNS:-3}
PYTHON=${PYTHON:-/usr/bin/python3}
HERE=$(cd "$(dirname "$0")/.." && pwd)
MAKE_RASTER=$BUILD/bench/zedpict_bench_make
ZEDPICT=$BUILD/tools/zedpict
for tool in "$MAKE_RASTER" "$ZEDPICT"; do
  [ -x "$tool" ] || { echo "pillow_memory.sh: $tool not built" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$MAKE_RASTER" 32 6000x4000 "$WORK/big.pict" >/dev/null || exit 1
"$ZEDPICT" decode "$WORK/big.pict" "$WORK/big.png" || exit 1
export PYTHONPATH="$HERE/python" ZEDPICT_LIBRARY_DIR="$BUILD:$BUILD/src/render"

# LABEL SCRIPT: the largest peak RSS (KiB) and best wall time of RUNS runs.
measure() {
  local label=$1 script=$2 peak=0 best="" m t
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -v -o "$WORK/time" "$PYTHON" -c "$script" >/dev/null || exit 1
    m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time")
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$WORK/time")
    [ "$m" -gt "$peak" ] && peak=$m
    [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN {exit !(a < b)}' && best=$t
  done
  printf '%-22s %10d KiB %8.2f s\n' "$label" "$peak" "$best"
  eval "peak_$label=$peak"
}

printf '%-22s %14s %10s\n' case "peak RSS" wall
measure png_load "from PIL import Image; Image.open('$WORK/big.png').load()"
measure pict_load "import zedpict.pillow; from PIL import Image; Image.open('$WORK/big.pict').load()"
measure png_thumbnail "from PIL import Image; Image.open('$WORK/big.png').thumbnail((256, 256))"
measure pict_thumbnail "import zedpict.pillow; from PIL import Image; Image.open('$WORK/big.pict').thumbnail((256, 256))"
# shellcheck disable=SC2154
awk -v a="$peak_pict_load" -v b="$peak_png_load" \
  'BEGIN { r = a / b; printf "load: PICT / PNG peak RSS %.3f (goal <= 1.25): %s\n", r, r <= 1.25 ? "met" : "NOT met"; exit !(r <= 1.25) }'
