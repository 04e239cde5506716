#!/usr/bin/env bash
# The performance goals of the converter as whole processes, one line each: two commands run
# turn about (A B A B ...) RUNS times, each timed by its wall clock; printed are the median
# wall time of each and the median of the paired ratios A/B.
#
#   bench/goals.sh [BUILD_DIR]        (needs -DZEDPICT_BUILD_BENCH=ON)
#
# Rows:
#   drawings/D    every shared-corpus picture drawn at D dpi to PNG, against the same to PPM
#                 (FC10.PCT left out at 300 dpi: 100 million pixels)
#   png/600x400   a 600 x 400 32-bit benchmark picture to PNG, against the floor (read the
#                 picture, write the PNG's bytes in 1 MiB blocks)
#   raw/B         a 6000 x 4000 B-bit picture decoded --raw, against the drawn default
#   pbm/1, ppm/8  encode of a 6000 x 4000 PBM to 1 bit and of a 256-colour PPM to 8 bits,
#                 against the floor
#   smooth/288    the drawing-heavy benchmark picture at 288 dpi, --antialias against hard
#   carte/LO/E    carte.pict to PNG at 72 dpi's pixel count with E (hard, smooth) edges,
#                 against LibreOffice Draw, each less its start-up (bench/libreoffice.sh;
#                 only where soffice is installed)
#   pillow/mem    Pillow's open + load of a 6000 x 4000 picture, peak memory against the
#                 same pixels as PNG (bench/pillow_memory.sh; only where Pillow is)
# Environment: RUNS (default 5), WORK (scratch folder, default BUILD_DIR/goals), SIZE (of the
# raster pictures, default 6000x4000), ROWS (the rows to run, as "drawings/300 png/600x400";
# default all).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${RUNS:-5}"
size="${SIZE:-6000x4000}"
work="${WORK:-$build/goals}"
cli="$build/tools/zedpict"
floor="$build/bench/zedpict_bench_floor"
make_picture="$build/bench/zedpict_bench_make"
make_render="$build/bench/zedpict_bench_render_make"
for tool in "$cli" "$floor" "$make_picture" "$make_render"; do
  [ -x "$tool" ] || { echo "goals.sh: $tool not built" >&2; exit 2; }
done
mkdir -p "$work"
shared="${ZEDPICT_SHARED_DIR:-$root/../shared}/corpus"

. "$root/bench/timing.sh"

wants() {  # NAME: whether ROWS asks for the row
  [ -z "${ROWS:-}" ] && return 0
  case " $ROWS " in *" $1 "*) return 0 ;; esac
  return 1
}

# pair NAME GOAL -- A... -- B...: A and B turn about after one warm-up of each.
pair() {
  local name=$1 goal=$2
  wants "$name" || return 0
  shift 3
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  "${a[@]}" >/dev/null 2>&1 || true
  "${b[@]}" >/dev/null 2>&1 || true
  local as="" bs="" rs="" i ta tb
  for ((i = 0; i < runs; i++)); do
    ta=$(seconds "${a[@]}")
    tb=$(seconds "${b[@]}")
    as+="$ta"$'\n' bs+="$tb"$'\n'
    rs+="$(awk -v x="$ta" -v y="$tb" 'BEGIN { print x / y }')"$'\n'
  done
  awk -v n="$name" -v g="$goal" -v a="$(printf "%s" "$as" | median)" \
    -v b="$(printf "%s" "$bs" | median)" -v r="$(printf "%s" "$rs" | median)" \
    'BEGIN { printf "%-12s %9.4f s %9.4f s %7.2fx   goal %s\n", n, a, b, r, g }'
}

drawings() {  # FORMAT DPI: every corpus picture drawn
  local f
  for f in "$shared"/*; do
    case "$f" in *.tsv | *.md) continue ;; esac
    [ -f "$f" ] || continue
    [ "$2" = 300 ] && [ "$(basename "$f")" = FC10.PCT ] && continue
    "$cli" decode --dpi "$2" "$f" "$work/drawing.$1" || true
  done
}

printf "whole processes, %s paired runs (A B A B ...), medians, %s cores, load %s\n" "$runs" \
  "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-12s %11s %11s %8s\n" "job" "A" "B" "A/B"
if ! wants drawings/72 && ! wants drawings/300; then
  :
elif [ -d "$shared" ]; then
  for dpi in 72 300; do
    pair "drawings/$dpi" "<= 1.5x" -- drawings png "$dpi" -- drawings ppm "$dpi"
  done
else
  echo "drawings     not measured: no shared corpus at $shared"
fi

if wants png/600x400; then
  "$make_picture" 32 600x400 "$work/small.pict" >/dev/null
  "$cli" decode "$work/small.pict" "$work/small.png"
fi
pair "png/600x400" "<= 4x" -- "$cli" decode "$work/small.pict" "$work/small.png" -- \
  "$floor" copy "$work/small.pict" "$work/floor.out" "$(stat -c %s "$work/small.png" 2>/dev/null || echo 0)"

for depth in 1 8; do
  wants "raw/$depth" || wants "pbm/1" || wants "ppm/8" || continue
  "$make_picture" "$depth" "$size" "$work/raster-$depth.pict" >/dev/null
  pair "raw/$depth" "<= 1.0x" -- "$cli" decode --raw "$work/raster-$depth.pict" "$work/raw.ppm" -- \
    "$cli" decode "$work/raster-$depth.pict" "$work/drawn.ppm"
done
rm -f "$work/raw.ppm" "$work/drawn.ppm"

if wants pbm/1; then
  "$cli" decode "$work/raster-1.pict" "$work/image.pbm"
  "$cli" encode --depth 1 "$work/image.pbm" "$work/again.pict"
fi
pair "pbm/1" "<= 4x" -- "$cli" encode --depth 1 "$work/image.pbm" "$work/again.pict" -- \
  "$floor" copy "$work/image.pbm" "$work/floor.out" "$(stat -c %s "$work/again.pict" 2>/dev/null || echo 0)"
if wants ppm/8; then
  "$cli" decode "$work/raster-8.pict" "$work/image.ppm"
  "$cli" encode --depth 8 "$work/image.ppm" "$work/again.pict"
fi
pair "ppm/8" "<= 5x" -- "$cli" encode --depth 8 "$work/image.ppm" "$work/again.pict" -- \
  "$floor" copy "$work/image.ppm" "$work/floor.out" "$(stat -c %s "$work/again.pict" 2>/dev/null || echo 0)"
rm -f "$work/image.pbm" "$work/image.ppm" "$work/again.pict" "$work/floor.out"

wants smooth/288 && "$make_render" heavy "$work/heavy.pict"
pair "smooth/288" "<= 2x" -- "$cli" decode --dpi 288 --antialias "$work/heavy.pict" "$work/h.ppm" -- \
  "$cli" decode --dpi 288 "$work/heavy.pict" "$work/h.ppm"
rm -f "$work/h.ppm"

# carte.pict against LibreOffice Draw at 72 dpi's pixel count (bench/libreoffice.sh has more
# sizes), and the Pillow plugin's peak memory (bench/pillow_memory.sh).
if wants carte/LO; then
  if command -v soffice >/dev/null && [ -f "$shared/carte.pict" ]; then
    SIZES=782x598 RUNS="$runs" "$root/bench/libreoffice.sh" "$build" |
      awk -v g="<= 0.5x" 'NR > 2 { printf "%-12s %9.4f s %9.4f s %7.3fx   goal %s\n", "carte/LO/" $2, $3 - $4, $5 - $6, $7, g }'
  else
    echo "carte/LO     not measured: needs soffice (Debian's libreoffice-draw-nogui) and the shared corpus"
  fi
fi
if wants pillow/mem; then
  if "${PYTHON:-/usr/bin/python3}" -c "import PIL" 2>/dev/null; then
    RUNS=1 "$root/bench/pillow_memory.sh" "$build" | awk -v g="<= 1.25x" '
      $1 == "png_load" { png = $2 } $1 == "pict_load" { pict = $2 }
      END { if (png) printf "%-12s %7d KiB %7d KiB %7.2fx   goal %s\n", "pillow/mem", pict, png, pict / png, g }'
  else
    echo "pillow/mem   not measured: needs Pillow (python3-pil)"
  fi
fi
