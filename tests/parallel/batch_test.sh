#!/usr/bin/env bash
# scripts/zedpict-parallel against two local "machines": ':' (this one) and a second login
# through fake_ssh, which runs its jobs in another working directory. Every output must equal
# the output of the same conversion run here, file by file, both ways; both machines must
# have had jobs; a bad input fails alone.
#   batch_test.sh ZEDPICT_CLI     (exit 77: skipped, GNU parallel is missing)
set -euo pipefail
cli=$1
here="$(cd "$(dirname "$0")" && pwd)"
script="$here/../../scripts/zedpict-parallel"
command -v parallel >/dev/null || { echo "GNU parallel is not installed: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/home2" "$work/local"
export FAKE_SSH_HOME="$work/home2"
logins="1/:,1/$here/fake_ssh second-machine"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Six small RGB images of different sizes and content, then PICT pictures of them at three
# depths, all made here.
for i in 1 2 3 4 5 6; do
  w=$((17 * i + 3)) h=$((5 * i + 2))
  {
    printf 'P6\n%d %d\n255\n' "$w" "$h"
    awk -v w="$w" -v h="$h" -v s="$i" 'BEGIN {
      for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
        if (x < w / 2) printf "%c%c%c", (x * s) % 256, (y * 7) % 256, 40 * s % 256
        else printf "%c%c%c", 200, 100, (x + y * s) % 256
      } }'
  } >"$work/in/image$i.ppm"
  depth=$(((i % 3 == 0) ? 8 : (i % 3 == 1) ? 16 : 32))
  "$cli" encode --depth "$depth" "$work/in/image$i.ppm" "$work/in/picture$i.pict"
done

# Decode: PICT to PNG.
for f in "$work"/in/*.pict; do "$cli" decode "$f" "$work/local/$(basename "${f%.pict}").png"; done
"$script" -S "$logins" --zedpict "$cli" --joblog "$work/decode.log" "$work/out" "$work"/in/*.pict
for f in "$work"/local/*.png; do
  cmp -s "$f" "$work/out/$(basename "$f")" || fail "$(basename "$f") differs from the local run"
done
[ "$(ls "$work/out" | wc -l)" -eq 6 ] || fail "decode: not six outputs: $(ls "$work/out")"
# The joblog's second column is the machine: both must be there.
hosts=$(awk -F'\t' 'NR > 1 { print $2 }' "$work/decode.log" | sort -u | tr '\n' ' ')
[[ "$hosts" == *":"* && "$hosts" == *"second-machine"* ]] || fail "jobs ran on: $hosts"
# The second machine worked in its own folder: nothing of the batch was left there.
[ -z "$(ls -A "$work/home2")" ] || fail "left in the second machine's home: $(ls -A "$work/home2")"

# Encode, with arguments for the converter: PPM to 8-bit PICT.
for f in "$work"/in/*.ppm; do
  "$cli" encode --depth 8 "$f" "$work/local/$(basename "${f%.ppm}").pict"
done
(cd "$work/in" && "$script" -S "$logins" --zedpict "$cli" --encode "$work/enc" *.ppm -- --depth 8)
for f in "$work"/local/*.pict; do
  cmp -s "$f" "$work/enc/$(basename "$f")" || fail "$(basename "$f") differs from the local run"
done

# A file that is no picture fails alone: status 1, the others converted.
printf 'not a picture' >"$work/in/broken.pict"
if "$script" -S "$logins" --zedpict "$cli" "$work/mixed" "$work"/in/*.pict 2>"$work/err"; then
  fail "a batch with a broken file succeeded"
fi
grep -q "1 of 7 files failed" "$work/err" || fail "no count of failures: $(cat "$work/err")"
[ "$(ls "$work/mixed" | grep -c '^picture.\.png$')" -eq 6 ] || fail "the good files were not all converted"

# A machine that takes its jobs but cannot run them (a login with no shell) must not pass for
# one that converted them: its files count as failed.
if FAKE_SSH_SHELL="" "$script" -S "$logins" --zedpict "$cli" "$work/noshell" \
  "$work"/in/picture?.pict 2>"$work/err"; then
  fail "a batch whose second machine ran nothing succeeded"
fi
grep -Eq "[1-6] of 6 files failed" "$work/err" || fail "no count of failures: $(cat "$work/err")"

# The copying mode needs rsync on both ends.
if command -v rsync >/dev/null; then
  rm -f "$work/in/broken.pict"
  export FAKE_SSH_LOG="$work/ssh.log"
  : >"$FAKE_SSH_LOG"
  "$script" -S "$logins" --zedpict "$cli" --transfer "$work/moved" "$work"/in/*.pict
  for f in "$work"/local/*.png; do
    cmp -s "$f" "$work/moved/$(basename "$f")" || fail "--transfer: $(basename "$f") differs"
  done
  # Files went to the second machine and back (rsync through its login), the inputs here are
  # untouched, and nothing is left there.
  [ "$(grep -c 'rsync --server' "$FAKE_SSH_LOG")" -ge 2 ] || fail "--transfer copied nothing"
  for i in 1 2 3 4 5 6; do [ -s "$work/in/picture$i.pict" ] || fail "--transfer removed an input"; done
  [ -z "$(find "$work/home2" -name '*.pict' -o -name '*.png')" ] ||
    fail "--transfer left files on the second machine: $(find "$work/home2" -type f)"
else
  echo "rsync is not installed: --transfer not tried"
fi
echo "batch over two machines: outputs equal the local run"
