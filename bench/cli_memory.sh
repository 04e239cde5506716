#!/bin/bash
# Peak memory of the zedpict converter on the inputs that once made it take gigabytes (lying
# headers, a PNG bomb, pictures declaring 32767 x 32767, an endless input), each run under
# /usr/bin/time -v; and a batch of 500 pictures with -j 1 against -j N.
#
#   bench/cli_memory.sh [path/to/zedpict] [N]
#
# Prints one line per case: its peak resident set in KiB, its wall time and whether it stayed
# below 64 MiB;
# then the batch times and the speed-up. Exits 1 when any case went over.
set -u
ZEDPICT=${1:-build/tools/zedpict}
JOBS=${2:-$(nproc)}
LIMIT_KIB=$((64 * 1024))
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PY=/usr/bin/python3

# The worst inputs, made here.
$PY - "$WORK" <<'PYEOF'
import struct, sys, zlib
work = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(width, height, colour, rows):
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
    return head + chunk(b"IDAT", rows) + chunk(b"IEND", b"")
# 49-byte PPMs declaring 32767 x 32767 (refused by its width) and 8191 x 32767 (the widest a
# 32-bit picture line holds; it fails where its data ends).
open(f"{work}/lying.ppm", "wb").write(b"P6\n8191 32767\n255\n" + b"\0" * 30)
open(f"{work}/wide.ppm", "wb").write(b"P6\n32767 32767\n255\n" + b"\0" * 29)
# A 69-byte PNG declaring 8191 x 32767 RGBA.
open(f"{work}/lying.png", "wb").write(png(8191, 32767, 6, zlib.compress(b"\0" * 10)))
# A PNG bomb: 8000 x 30000 RGB of zeros, a few MB compressed.
row = b"\0" + b"\0" * (8000 * 3)
z = zlib.compressobj(9)
data = b"".join(z.compress(row) for _ in range(30000)) + z.flush()
open(f"{work}/bomb.png", "wb").write(png(8000, 30000, 2, data))
# Pictures declaring 32767 x 32767 (version 2, direct 32-bit, and version-1 bitmap).
def pict(version2):
    frame = struct.pack(">hhhh", 0, 0, 32767, 32767)
    body = struct.pack(">H", 0) + frame
    if version2:
        body += struct.pack(">HH", 0x0011, 0x02FF) + struct.pack(">H", 0x0C00) + b"\xff\xfe\0\0" + b"\0" * 20
        # DirectBitsRect: a pixmap of 32767 x 32767 at 32 bits, then no data.
        pm = struct.pack(">IHhhhhhhIIIHHHHIII", 0xFF, 0x8000 | (32767 * 4 & 0x3FFF), 0, 0, 32767, 32767, 0, 4, 0, 0x00480000, 0x00480000, 16, 32, 3, 8, 0, 0, 0)
        body += struct.pack(">H", 0x009A) + pm + frame + frame + struct.pack(">H", 0)
    else:
        body += b"\x11\x01" + b"\x90" + struct.pack(">H", 4096) + frame + frame + frame + b"\0\0"
    return b"\0" * 512 + body + b"\0" * 64
open(f"{work}/lying2.pict", "wb").write(pict(True))
open(f"{work}/lying1.pict", "wb").write(pict(False))
PYEOF
# A large real picture and an image to encode.
$PY -c "
import sys
w, h = 6000, 4000
sys.stdout.buffer.write(b'P6\n%d %d\n255\n' % (w, h))
row = bytes((x * 7 + (x >> 3)) & 255 for x in range(w * 3))
for y in range(h): sys.stdout.buffer.write(row)
" > "$WORK/big.ppm"
"$ZEDPICT" encode --depth 8 "$WORK/big.ppm" "$WORK/big8.pict" 2>/dev/null
"$ZEDPICT" encode "$WORK/big.ppm" "$WORK/big32.pict" 2>/dev/null

over=0
measure() {  # name, then the command
    local name=$1
    shift
    /usr/bin/time -v "$@" > /dev/null 2> "$WORK/time.txt"
    local kib seconds
    kib=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.txt")
    seconds=$(awk '/Elapsed \(wall clock\)/ {print $NF}' "$WORK/time.txt")
    local verdict=ok
    if [ "$kib" -ge "$LIMIT_KIB" ]; then verdict=OVER; over=1; fi
    printf '%-36s %8s KiB %9s  %s\n' "$name" "$kib" "$seconds" "$verdict"
}
measure "encode lying PPM, 32767 wide" "$ZEDPICT" encode "$WORK/wide.ppm" "$WORK/o0.pict"
measure "encode lying PPM, 8191 x 32767" "$ZEDPICT" encode "$WORK/lying.ppm" "$WORK/o1.pict"
measure "encode lying 69-byte PNG" "$ZEDPICT" encode "$WORK/lying.png" "$WORK/o2.pict"
measure "encode PNG bomb ($(stat -c %s "$WORK/bomb.png") bytes)" "$ZEDPICT" encode "$WORK/bomb.png" "$WORK/o3.pict"
measure "encode /dev/zero" "$ZEDPICT" encode /dev/zero "$WORK/o4.pict"
measure "decode lying 32767^2 v2 -> PNG" "$ZEDPICT" decode --raw "$WORK/lying2.pict" "$WORK/o5.png"
measure "decode lying 32767^2 v1 -> PBM" "$ZEDPICT" decode --raw "$WORK/lying1.pict" "$WORK/o6.pbm"
measure "decode lying 32767^2 v1, drawn" "$ZEDPICT" decode "$WORK/lying1.pict" "$WORK/o6d.png"
measure "decode lying 32767^2 v1, --strict" "$ZEDPICT" decode --strict "$WORK/lying1.pict" "$WORK/o6s.png"
measure "decode /dev/zero" "$ZEDPICT" decode /dev/zero "$WORK/o7.png"
measure "encode 6000x4000 PPM -> 8 bit" "$ZEDPICT" encode --depth 8 "$WORK/big.ppm" "$WORK/o8.pict"
measure "encode 6000x4000 PPM -> 32 bit" "$ZEDPICT" encode "$WORK/big.ppm" "$WORK/o9.pict"
measure "decode 6000x4000 8 bit -> PNG" "$ZEDPICT" decode "$WORK/big8.pict" "$WORK/o10.png"
measure "decode 6000x4000 32 bit -> PAM" "$ZEDPICT" decode "$WORK/big32.pict" "$WORK/o11.pam"
measure "decode 6000x4000 32 bit -> stdout" "$ZEDPICT" decode "$WORK/big32.pict" -

# A batch of 500 pictures, -j 1 against -j N.
mkdir -p "$WORK/batch"
$PY -c "
import sys
w, h = 400, 300
sys.stdout.buffer.write(b'P6\n%d %d\n255\n' % (w, h))
for y in range(h): sys.stdout.buffer.write(bytes(((x * 5 + y * 3) & 255) for x in range(w * 3)))
" > "$WORK/one.ppm"
"$ZEDPICT" encode "$WORK/one.ppm" "$WORK/batch/p000.pict" 2>/dev/null
for i in $(seq 1 499); do cp "$WORK/batch/p000.pict" "$WORK/batch/p$(printf %03d "$i").pict"; done
t1=$( { /usr/bin/time -f %e "$ZEDPICT" decode -q -j 1 -o "$WORK/out1" "$WORK"/batch/*.pict; } 2>&1 | tail -1)
tn=$( { /usr/bin/time -f %e "$ZEDPICT" decode -q -j "$JOBS" -o "$WORK/outn" "$WORK"/batch/*.pict; } 2>&1 | tail -1)
speedup=$(awk -v a="$t1" -v b="$tn" 'BEGIN { printf "%.2f", a / b }')
echo "batch of 500 pictures: -j 1 ${t1}s, -j $JOBS ${tn}s, speed-up ${speedup}x on $JOBS cores"
# What the machine gives at this moment: N busy loops at once against one alone (a shared
# machine gives less than N).
spin() { local i=0; while [ $i -lt 200000 ]; do i=$((i + 1)); done; }
s1=$( { /usr/bin/time -f %e bash -c "$(declare -f spin); spin"; } 2>&1 | tail -1)
sn=$( { /usr/bin/time -f %e bash -c "$(declare -f spin); for k in \$(seq $JOBS); do spin & done; wait"; } 2>&1 | tail -1)
echo "control: $JOBS busy loops at once ran $(awk -v a="$s1" -v b="$sn" -v n="$JOBS" 'BEGIN { printf "%.2f", n * a / b }')x faster than one after another (load average $(cut -d' ' -f1 /proc/loadavg))"
exit $over
