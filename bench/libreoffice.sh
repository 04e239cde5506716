#!/usr/bin/env bash
# carte.pict (a map of 6137 shapes and 111 text runs) drawn to PNG at the same pixel count by
# the converter and by LibreOffice Draw (`soffice --convert-to png` with PixelWidth and
# PixelHeight), each with its start-up subtracted: the same command on a picture of one pixel,
# drawn to one pixel. The converter with hard and with smooth edges, its start-up, LibreOffice
# and its start-up are run turn about RUNS times; printed are the medians, and the ratio of
# each one's median less its start-up's (LibreOffice draws the same either way).
#
#   bench/libreoffice.sh [BUILD_DIR]       (needs soffice: Debian's libreoffice-draw-nogui)
#
# Environment: RUNS (default 7), SIZES (default "782x598 1564x1196 3128x2392": the picture at
# 72, 144 and 288 dpi), PICTURE (default the shared corpus's carte.pict).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${RUNS:-7}"
cli="$build/tools/zedpict"
picture="${PICTURE:-${ZEDPICT_SHARED_DIR:-$root/../shared}/corpus/carte.pict}"
command -v soffice >/dev/null || { echo "libreoffice.sh: no soffice (libreoffice-draw-nogui)" >&2; exit 2; }
[ -f "$picture" ] || { echo "libreoffice.sh: no $picture" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# LibreOffice keeps its profile in the home folder; a profile of its own, made by a first run.
export HOME="$work/home"
mkdir -p "$HOME" "$work/lo"
printf 'P1\n1 1\n0\n' >"$work/one.pbm"
"$cli" encode "$work/one.pbm" "$work/one.pict"
cp "$picture" "$work/picture.pict"

. "$root/bench/timing.sh"
office() {  # IN W H
  soffice --headless --norestore --convert-to \
    "png:draw_png_Export:{\"PixelWidth\":{\"type\":\"long\",\"value\":\"$2\"},\"PixelHeight\":{\"type\":\"long\",\"value\":\"$3\"}}" \
    --outdir "$work/lo" "$1"
}
ours() {  # IN W H [FLAGS...]
  local in=$1 w=$2 h=$3
  shift 3
  "$cli" decode "$@" --size "${w}x${h}" "$in" "$work/ours.png"
}
office "$work/one.pict" 1 1 >/dev/null 2>&1 || true  # makes the profile

printf "carte.pict to PNG, %s runs turn about, medians less start-up, %s cores, load %s\n" \
  "$runs" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %-7s %10s %10s %10s %10s %7s\n" size edges ours start office start ratio
for size in ${SIZES:-782x598 1564x1196 3128x2392}; do
  w=${size%x*} h=${size#*x}
  hard="" smooth="" start="" office_="" office_start=""
  for ((i = 0; i < runs; i++)); do
    hard+="$(seconds ours "$work/picture.pict" "$w" "$h")"$'\n'
    smooth+="$(seconds ours "$work/picture.pict" "$w" "$h" --antialias)"$'\n'
    start+="$(seconds ours "$work/one.pict" 1 1)"$'\n'
    office_+="$(seconds office "$work/picture.pict" "$w" "$h")"$'\n'
    office_start+="$(seconds office "$work/one.pict" 1 1)"$'\n'
  done
  s0=$(printf "%s" "$start" | median)
  b=$(printf "%s" "$office_" | median)
  bs=$(printf "%s" "$office_start" | median)
  for edges in hard smooth; do
    if [ "$edges" = hard ]; then a=$(printf "%s" "$hard" | median); else a=$(printf "%s" "$smooth" | median); fi
    awk -v s="$size" -v e="$edges" -v a="$a" -v as="$s0" -v b="$b" -v bs="$bs" \
      'BEGIN { printf "%-10s %-7s %9.4fs %9.4fs %9.4fs %9.4fs %6.3fx\n", s, e, a, as, b, bs, (a - as) / (b - bs) }'
  done
done
