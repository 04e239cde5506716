#!/bin/bash
# Pictures in Mac containers through the converter, whole processes under /usr/bin/time -v:
#   1. a resource fork of 150 game-like pictures (small version-2 pictures, 8-bit PackBits,
#      and drawings) through `zedpict decode -o DIR fork.rsrc`, against the same pictures
#      as 150 plain files; goal: all drawn in at most 0.3 s and 64 MiB;
#   2. a resource fork of the shared corpus's pictures (when ../shared is there);
#   3. a 100 MB HFS image holding 130 pictures (in folders, and as resources of files), made
#      with hfsutils, against the same 130 pictures as plain files; goal: at most 64 MiB and a
#      second beyond drawing the plain files.
#
#   bench/archives.sh [path/to/zedpict] [JOBS]
#
# Prints a line per run: wall time, peak resident set (the largest process) and the goal met.
set -u
ZEDPICT=$(realpath "${1:-build/tools/zedpict}")
JOBS=${2:-$(nproc)}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SHARED=${ZEDPICT_SHARED_DIR:-$ROOT/../shared}
PY=/usr/bin/python3
WORK=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$WORK"' EXIT
LIMIT_KIB=$((64 * 1024))
failed=0

# Runs the command (after --) under /usr/bin/time -v; prints LABEL, seconds, KiB and the goal.
measure() {
  local label=$1 goal_seconds=$2
  shift 3
  /usr/bin/time -v "$@" > /dev/null 2> "$WORK/time.txt"
  local status=$?
  local kib wall seconds
  kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$WORK/time.txt")
  seconds=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  local verdict="ok"
  if [ "$kib" -gt "$LIMIT_KIB" ]; then verdict="OVER 64 MiB"; failed=1; fi
  if [ -n "$goal_seconds" ] && awk -v s="$seconds" -v g="$goal_seconds" 'BEGIN { exit !(s > g) }'; then
    verdict="$verdict, OVER ${goal_seconds} s"
    failed=1
  fi
  [ $status -eq 0 ] || verdict="$verdict (exit $status: $(grep -v '^\s' "$WORK/time.txt" | head -1))"
  printf '%-58s %7.3f s %8d KiB  %s\n' "$label" "$seconds" "$kib" "$verdict"
  LAST_SECONDS=$seconds
}

# Game-like pictures: palette PNGs of tiles and sprites (made 8-bit PackBits pictures by the
# converter) and drawings of rectangles, ovals, lines and colours (written here).
mkdir -p "$WORK/png" "$WORK/pict"
$PY - "$WORK" <<'PYEOF'
import random, struct, sys
from PIL import Image
work = sys.argv[1]
rng = random.Random(1991)
palette = []
for i in range(256):
    palette += [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256]
for n in range(120):
    w, h = rng.randrange(64, 480), rng.randrange(48, 360)
    image = Image.new("P", (w, h))
    image.putpalette(palette)
    px = image.load()
    tile = rng.randrange(8, 33)
    colours = [rng.randrange(256) for _ in range(12)]
    for y in range(h):
        for x in range(w):
            c = colours[((x // tile) + 3 * (y // tile)) % len(colours)]
            if (x * y + n) % 97 < 9:
                c = (c + 1) % 256
            px[x, y] = c
    image.save(f"{work}/png/game{n:03d}.png")

def drawing(n):
    w, h = rng.randrange(120, 512), rng.randrange(90, 342)
    frame = struct.pack(">hhhh", 0, 0, h, w)
    ops = b""
    for _ in range(rng.randrange(20, 80)):
        kind = rng.randrange(5)
        ops += struct.pack(">H", 0x001A) + struct.pack(">HHH", *(rng.randrange(65536) for _ in range(3)))
        t, l = rng.randrange(h), rng.randrange(w)
        r = struct.pack(">hhhh", t, l, min(h, t + rng.randrange(4, 120)), min(w, l + rng.randrange(4, 160)))
        if kind == 0: ops += struct.pack(">H", 0x0031) + r          # paintRect
        elif kind == 1: ops += struct.pack(">H", 0x0051) + r        # paintOval
        elif kind == 2: ops += struct.pack(">H", 0x0030) + r        # frameRect
        elif kind == 3: ops += struct.pack(">Hhh", 0x000B, 16, 16) + struct.pack(">H", 0x0041) + r  # ovSize, paintRRect
        else: ops += struct.pack(">H", 0x0020) + struct.pack(">hhhh", t, l, rng.randrange(h), rng.randrange(w))  # line
    body = (frame + struct.pack(">HH", 0x0011, 0x02FF) + struct.pack(">H", 0x0C00) +
            struct.pack(">hhii", -2, 0, 72 << 16, 72 << 16) + frame + b"\0" * 4 +
            struct.pack(">HH", 0x0001, 10) + frame + ops + struct.pack(">H", 0x00FF))
    size = len(body) + 2
    return b"\0" * 512 + struct.pack(">H", size & 0xFFFF) + body
for n in range(30):
    open(f"{work}/pict/draw{n:03d}.pict", "wb").write(drawing(n))
PYEOF
"$ZEDPICT" encode -q -o "$WORK/pict" "$WORK"/png/*.png || exit 1

# A resource fork of the pictures in a folder, as 'PICT' resources 1000, 1001, ...
make_fork() {
  $PY - "$1" "$2" <<'PYEOF'
import os, struct, sys
folder, out = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(folder) if n.lower().endswith((".pict", ".pct", ".pic")))
data = b""
refs = b""
name_list = b""
for i, n in enumerate(names):
    body = open(os.path.join(folder, n), "rb").read()
    if len(body) > 512 and body[10:12] not in (b"\x11\x01",) and body[522:524] in (b"\x00\x11", b"\x11\x01"):
        body = body[512:]
    elif len(body) > 512 and body[522:528] == b"\x00\x11\x02\xff\x0c\x00":
        body = body[512:]
    label = os.path.splitext(n)[0].encode("mac_roman", "replace")[:63]
    refs += struct.pack(">hHII", 1000 + i, len(name_list), len(data), 0)
    name_list += bytes([len(label)]) + label
    data += struct.pack(">I", len(body)) + body
type_list = struct.pack(">H", 0) + b"PICT" + struct.pack(">HH", len(names) - 1, 10)
rmap = bytes(22) + struct.pack(">HHH", 0, 28, 28 + len(type_list) + len(refs)) + type_list + refs + name_list
open(out, "wb").write(struct.pack(">IIII", 256, 256 + len(data), len(data), len(rmap)) + bytes(240) + data + rmap)
print(len(names))
PYEOF
}

echo "zedpict $("$ZEDPICT" --version | cut -d' ' -f2), $JOBS jobs, $(nproc) cores"
count=$(make_fork "$WORK/pict" "$WORK/fork.rsrc")
echo "resource fork: $count pictures, $(stat -c %s "$WORK/fork.rsrc") bytes"
measure "fork.rsrc: decode -o DIR ($count pictures)" 0.3 -- "$ZEDPICT" decode -q -j "$JOBS" -o "$WORK/out1" "$WORK/fork.rsrc"
measure "fork.rsrc: decode -o DIR -j 1" "" -- "$ZEDPICT" decode -q -j 1 -o "$WORK/out1j" "$WORK/fork.rsrc"
measure "the same $count pictures as plain files: decode -o DIR" "" -- "$ZEDPICT" decode -q -j "$JOBS" -o "$WORK/out2" "$WORK"/pict/*.pict
measure "the same as plain files: decode -o DIR -j 1" "" -- "$ZEDPICT" decode -q -j 1 -o "$WORK/out2j" "$WORK"/pict/*.pict
measure "fork.rsrc: extract -o DIR" "" -- "$ZEDPICT" extract -q -j "$JOBS" -o "$WORK/out3" "$WORK/fork.rsrc"
measure "fork.rsrc: info" "" -- "$ZEDPICT" info "$WORK/fork.rsrc"
[ "$(ls "$WORK/out1" | wc -l)" -eq "$count" ] || { echo "fork: $(ls "$WORK/out1" | wc -l) outputs, not $count"; failed=1; }

if [ -d "$SHARED/corpus" ]; then
  corpus=$(make_fork "$SHARED/corpus" "$WORK/corpus.rsrc")
  echo "corpus fork: $corpus pictures, $(stat -c %s "$WORK/corpus.rsrc") bytes"
  measure "corpus.rsrc: decode -o DIR ($corpus pictures)" "" -- "$ZEDPICT" decode -q -j "$JOBS" -o "$WORK/out4" "$WORK/corpus.rsrc"
  mapfile -t corpus_files < <(find "$SHARED/corpus" -maxdepth 1 -type f \( -iname '*.pict' -o -iname '*.pct' -o -iname '*.pic' \) | sort)
  measure "the corpus pictures as plain files: decode -o DIR" "" -- "$ZEDPICT" decode -q -j "$JOBS" --name '%f.%e' -o "$WORK/out5" "${corpus_files[@]}"
fi

if command -v hformat > /dev/null && command -v hcopy > /dev/null; then
  # 100 MB: 80 plain pictures in folders, 5 files whose resource forks hold 10 each, and
  # 85 MB of other files around them.
  (
    cd "$WORK" && export HOME="$WORK"
    dd if=/dev/zero of=vol.img bs=1M count=100 status=none
    hformat -l "Game Disk" vol.img > /dev/null
    hmkdir ":Art" && hmkdir ":Art:Levels" && hmkdir ":Data"
    head -c 5000000 /dev/urandom > filler
    for i in $(seq 1 17); do hcopy -r filler ":Data:Level data $i"; done
    i=0
    for f in pict/game0[0-7]?.pict; do
      folder=":Art"; [ $((i % 2)) -eq 1 ] && folder=":Art:Levels"
      hcopy -r "$f" "$folder:Picture $i" && hattrib -t PICT -c ttxt "$folder:Picture $i"
      cp "$f" "hfs-plain-$i.pict"; i=$((i + 1))
    done
    for k in 0 1 2 3 4; do
      mkdir -p "forks$k"
      for f in $(ls pict/game1??.pict pict/draw*.pict | sed -n "$((k * 10 + 1)),$((k * 10 + 10))p"); do
        cp "$f" "forks$k/"; cp "$f" "hfs-plain-r$k-$(basename "$f")"
      done
    done
  ) || exit 1
  for k in 0 1 2 3 4; do
    make_fork "$WORK/forks$k" "$WORK/fork$k.rsrc" > /dev/null
    $PY - "$WORK/fork$k.rsrc" "$WORK/game$k.bin" "Game $k" <<'PYEOF'
import struct, sys
fork = open(sys.argv[1], "rb").read()
name = sys.argv[3].encode()
h = bytearray(128)
h[1] = len(name); h[2:2 + len(name)] = name; h[65:73] = b"APPLGAME"
h[87:91] = struct.pack(">I", len(fork)); h[122] = h[123] = 129
crc = 0
for b in bytes(h[:124]):
    crc ^= b << 8
    for _ in range(8):
        crc = (crc << 1 ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
h[124:126] = struct.pack(">H", crc)
open(sys.argv[2], "wb").write(bytes(h) + fork + bytes(-len(fork) % 128))
PYEOF
    (cd "$WORK" && HOME="$WORK" hcopy -m "game$k.bin" ":Game $k") || exit 1
  done
  (cd "$WORK" && HOME="$WORK" humount > /dev/null)
  plain=$(ls "$WORK"/hfs-plain-* | wc -l)
  echo "HFS image: $(stat -c %s "$WORK/vol.img") bytes, $plain pictures in it"
  measure "the $plain pictures as plain files: decode -o DIR" "" -- "$ZEDPICT" decode -q -j "$JOBS" -o "$WORK/out6" "$WORK"/hfs-plain-*
  alone=$LAST_SECONDS
  measure "vol.img (100 MB HFS): decode -o DIR" "$(awk -v a="$alone" 'BEGIN { print a + 1 }')" -- "$ZEDPICT" decode -q -j "$JOBS" -o "$WORK/out7" "$WORK/vol.img"
  measure "vol.img: info" "" -- "$ZEDPICT" info "$WORK/vol.img"
  measure "vol.img: extract -o DIR" "" -- "$ZEDPICT" extract -q -j "$JOBS" -o "$WORK/out8" "$WORK/vol.img"
  got=$(find "$WORK/out7" -type f | wc -l)
  [ "$got" -eq "$plain" ] || { echo "HFS: $got outputs, not $plain"; failed=1; }
else
  echo "hfsutils are not installed: no HFS image"
fi
exit $failed
