#!/bin/bash
# Every host of the renderer on the hostile pictures (tests/render/hostile_pictures.cpp), each
# run under /usr/bin/time -v: `zedpict decode` to PNG, SVG and PDF, `zedpict info`,
# gdk-pixbuf-thumbnailer -s 128 through this build's loader, and Pillow through the Python
# package. Each run must stay within 256 MiB of peak resident memory and 10 s; a picture that
# really asks for a billion pixels is drawn by the converter (PNG) in bounded memory, whatever
# the time. A run may fail (a bound the host set, an honest status); it must not exceed them.
#
#   bench/hostile.sh [BUILD_DIR]      prints one line a run, and FAIL lines; exit 1 on any FAIL
#   LIMIT_KIB=262144 LIMIT_S=10       the bounds
#   PICTURES=DIR                      pictures written before by zedpict_make_hostile DIR (to
#                                     measure a build without the generator)
#   PYTHON_PACKAGE=DIR                the Python package that build goes with (default python/)
set -u
BUILD=$(cd "${1:-build}" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
LIMIT_KIB=${LIMIT_KIB:-262144}
LIMIT_S=${LIMIT_S:-10}
ZEDPICT=$BUILD/tools/zedpict
MAKE=$BUILD/tests/render/zedpict_make_hostile
LOADER=$BUILD/loaders/libpixbufloader-zedpict.so
for tool in "$ZEDPICT" "$LOADER"; do
  [ -e "$tool" ] || { echo "hostile.sh: $tool not built" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/pictures" "$WORK/out"
if [ -n "${PICTURES:-}" ]; then
  cp "$PICTURES"/*.pict "$WORK/pictures/" || exit 1
  for p in "$WORK/pictures"/*.pict; do echo "$(basename "$p" .pict) $(stat -c %s "$p")"; done \
    >"$WORK/sizes"
else
  [ -x "$MAKE" ] || { echo "hostile.sh: $MAKE not built" >&2; exit 2; }
  "$MAKE" "$WORK/pictures" >"$WORK/sizes" || exit 1
fi

# A loaders.cache with the system's loaders (PNG, for the thumbnail) and this build's.
cmake -DQUERY="$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" \
  -DSYSTEM_DIR="$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)" \
  -DLOADER="$LOADER" -DOUT="$WORK/loaders.cache" \
  -P "$SRC/tests/hosts/make_loaders_cache.cmake" || exit 1
export GDK_PIXBUF_MODULE_FILE=$WORK/loaders.cache
export ZEDPICT_LIBRARY_DIR=$BUILD/src/render:$BUILD
export PYTHONPATH=${PYTHON_PACKAGE:-$SRC/python}${PYTHONPATH:+:$PYTHONPATH}
export PYTHONDONTWRITEBYTECODE=1

# Pictures whose frame holds a billion pixels: the converter's PNG of them is exempt from the
# time bound (never from the memory bound).
BILLION="frame-32767 quicktime-scale polygon-16381"

failures=0
# One run: CASE, HOST, then the command. A run past 4 times the time bound is stopped (and
# fails), a billion-pixel PNG after 120 s (and is reported with the memory it held till then);
# memory is capped at 2 GiB of address space so a runaway cannot take the machine.
run() {
  local name=$1 host=$2; shift 2
  local stop=$((LIMIT_S * 4))
  [ "$host" = png ] && [[ " $BILLION " == *" $name "* ]] && stop=120
  ( ulimit -v 2097152; exec /usr/bin/time -v -o "$WORK/time" timeout "$stop" "$@" ) \
    >/dev/null 2>"$WORK/err"
  local status=$?
  local t m
  t=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$WORK/time")
  m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time")
  local verdict=ok
  [ "${m:-0}" -gt "$LIMIT_KIB" ] && verdict="FAIL memory"
  if awk -v a="${t:-999}" -v b="$LIMIT_S" 'BEGIN {exit !(a > b)}'; then
    if [ "$host" = png ] && [[ " $BILLION " == *" $name "* ]]; then
      :
    else
      verdict="FAIL time${verdict#ok}"
    fi
  fi
  [ "$verdict" = ok ] || failures=$((failures + 1))
  printf '%-22s %-8s %7.2f s %9d KiB  exit %-3s %-12s %s\n' "$name" "$host" "${t:-0}" "${m:-0}" \
    "$status" "$verdict" "$(grep -v '^Command' "$WORK/err" | head -1 | cut -c1-80)"
}

printf '%-22s %-8s %9s %13s\n' case host wall "peak RSS"
while read -r name size; do
  p=$WORK/pictures/$name.pict
  run "$name" png "$ZEDPICT" decode "$p" "$WORK/out/$name.png"
  run "$name" svg "$ZEDPICT" decode "$p" "$WORK/out/$name.svg"
  run "$name" pdf "$ZEDPICT" decode "$p" "$WORK/out/$name.pdf"
  run "$name" info "$ZEDPICT" info "$p"
  run "$name" thumb gdk-pixbuf-thumbnailer -s 128 "$p" "$WORK/out/$name-thumb.png"
  run "$name" pillow /usr/bin/python3 -c 'import sys, zedpict.pillow, PIL.Image; PIL.Image.open(sys.argv[1]).load()' "$p"
  rm -f "$WORK/out/"*
done <"$WORK/sizes"
echo "$failures runs past the bounds"
[ "$failures" = 0 ]
