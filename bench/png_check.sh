#!/usr/bin/env bash
# Compares the PNG files of two converters: for every picture of the shared corpus at 72, 144
# and 300 dpi, with hard and smooth edges, and for the raster benchmark pictures, both write a
# PNG; their pixels must be the same (decoded by libpng's simplified reader to RGBA), and the
# sizes are listed side by side with the total.
#
#   bench/png_check.sh BEFORE_ZEDPICT AFTER_ZEDPICT [BUILD_DIR]
#
# Exit status 1 when any picture's pixels differ or one converter failed where the other did
# not. DPIS (default "72 144 300") and SIZES (default "600x400 1500x1000") change the cases.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
before="$(realpath "${1:?usage: png_check.sh BEFORE_ZEDPICT AFTER_ZEDPICT [BUILD_DIR]}")"
after="$(realpath "${2:?usage: png_check.sh BEFORE_ZEDPICT AFTER_ZEDPICT [BUILD_DIR]}")"
build="$(cd "${3:-$root/build}" && pwd)"
pixels="$build/bench/zedpict_bench_png_pixels"
make_picture="$build/bench/zedpict_bench_make"
for tool in "$pixels" "$make_picture"; do
  [ -x "$tool" ] || { echo "png_check.sh: $tool not built" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

inputs=()
shared="${ZEDPICT_SHARED_DIR:-$root/../shared}/corpus"
if [ -d "$shared" ]; then
  for f in "$shared"/*; do
    case "$f" in *.tsv | *.md) continue ;; esac
    [ -f "$f" ] && inputs+=("$f")
  done
fi
for depth in 1 8 16 32; do
  for size in ${SIZES:-600x400 1500x1000}; do
    "$make_picture" "$depth" "$size" "$work/bench-$depth-$size.pict" >/dev/null
    inputs+=("$work/bench-$depth-$size.pict")
  done
done

status=0 total_before=0 total_after=0 cases=0
printf "%-34s %10s %10s %7s\n" "picture" "before" "after" "ratio"
for input in "${inputs[@]}"; do
  for dpi in ${DPIS:-72 144 300}; do
    for edge in hard smooth; do
      args=(--dpi "$dpi")
      [ "$edge" = smooth ] && args+=(--antialias)
      name="$(basename "$input") $dpi $edge"
      b=0 a=0
      "$before" decode "${args[@]}" "$input" "$work/b.png" >/dev/null 2>&1 || b=$?
      "$after" decode "${args[@]}" "$input" "$work/a.png" >/dev/null 2>&1 || a=$?
      if [ "$b" -ne 0 ] || [ "$a" -ne 0 ]; then
        if [ "$b" -ne "$a" ]; then
          echo "$name: exit status $b before, $a after"
          status=1
        fi
        continue
      fi
      if [ "$("$pixels" "$work/b.png" | sha256sum)" != "$("$pixels" "$work/a.png" | sha256sum)" ]; then
        echo "$name: PIXELS DIFFER"
        status=1
      fi
      sb=$(stat -c %s "$work/b.png") sa=$(stat -c %s "$work/a.png")
      total_before=$((total_before + sb)) total_after=$((total_after + sa)) cases=$((cases + 1))
      awk -v n="$name" -v b="$sb" -v a="$sa" 'BEGIN { printf "%-34s %10d %10d %7.3f\n", n, b, a, a / b }'
    done
  done
done
awk -v c="$cases" -v b="$total_before" -v a="$total_after" \
  'BEGIN { printf "%d PNG files: %d bytes before, %d after (%.3f)\n", c, b, a, a / b }'
[ "$status" -eq 0 ] && echo "pixels: all the same" || echo "pixels: SOME DIFFER"
exit "$status"
