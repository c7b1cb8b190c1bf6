#!/usr/bin/env bash
# Patch rebuilding benchmark: a 100 MB base (text-like runs with incompressible stretches) and a
# target that differs from it in one 5 MB region, the patch made by the stock xdelta3 as the
# publisher makes it ("-e -S none -B <size of base>"), then ROUNDS rounds (default 3) of, in turn:
#   - ApplyVcdiff built natively (g++ -O2), through plain stdio files,
#   - the same program built for 32-bit Windows as the shipping stub is (-Os), under Wine,
#   - xdelta3 -d of the same patch,
# each checked against the target. Prints MB/s of target written and the peak memory; then the
# same with xdelta3's largest windows (-W 16 MiB), the worst case for memory, and a target with one
# byte changed every 2 KB (many short copies from the base).
# Usage: [ROUNDS=n] bench/vcdiff_bench.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/build/bench-vcdiff"
run="$root/tests/wine/wine-run.sh"
export ULV_WINEPREFIX="${ULV_WINEPREFIX:-$root/build/wineprefix}"
winpath() { echo "Z:${1//\//\\}"; }

rm -rf "$work"
mkdir -p "$work"
echo "== build"
sources=("$root/bench/vcdiff_bench.cpp" "$root/src/pack/Vcdiff.cpp")
g++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "${sources[@]}" -lz -o "$work/vcdiff_bench"
win=""
if command -v i686-w64-mingw32-g++-posix >/dev/null && [ -f /usr/i686-w64-mingw32/lib/libz.a ]; then
  i686-w64-mingw32-g++-posix -std=c++20 -Os -DNDEBUG -I"$root/src" "${sources[@]}" -static -lz -lpsapi \
    -o "$work/vcdiff_bench.exe"
  win="$work/vcdiff_bench.exe"
fi

echo "== files"
python3 - "$work" <<'EOF'
import os, random, sys
work = sys.argv[1]
r = random.Random(1)
words = [b"setup ", b"update ", b"agent ", b"window ", b"record ", b"value ", b"the ", b"of ", b"\n"]
chunks, size = [], 0
while size < 100 * 1048576:
    piece = b"".join(r.choice(words) for _ in range(4096)) if r.random() < 0.7 else r.randbytes(16384)
    chunks.append(piece)
    size += len(piece)
old = b"".join(chunks)[:100 * 1048576]
at = 40 * 1048576
new = old[:at] + r.randbytes(5 * 1048576) + old[at + 5 * 1048576:]
open(os.path.join(work, "old"), "wb").write(old)
open(os.path.join(work, "new"), "wb").write(new)
# One byte changed every 2 KB: a patch of many short copies from the base.
scattered = bytearray(old)
for at in range(1000, len(scattered), 2048):
    scattered[at] ^= 0x5a
open(os.path.join(work, "scattered"), "wb").write(scattered)
EOF
base_size=$(stat -c %s "$work/old")
start=$(date +%s.%N)
xdelta3 -e -f -S none -B "$base_size" -s "$work/old" "$work/new" "$work/patch"
echo "patch $(stat -c %s "$work/patch") bytes for a target of $(stat -c %s "$work/new") bytes" \
     "(encoding $(python3 -c "print('%.1f' % ($(date +%s.%N) - $start))") s)"

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" | head -1; }
rounds=${ROUNDS:-3}
for round in $(seq 1 "$rounds"); do
  echo "== round $round of $rounds"
  out=$("$work/vcdiff_bench" "$work/old" "$work/patch" "$work/out")
  cmp -s "$work/out" "$work/new" || { echo "native: wrong target"; exit 1; }
  echo "native:  $(echo "$out" | field mbps) MB/s, $(echo "$out" | field ms) ms, peak RSS" \
       "$(echo "$out" | field peak_mb) MB (before decoding $(echo "$out" | field peak_before_mb) MB)"
  rm -f "$work/out"
  if [ -n "$win" ]; then
    out=$("$run" "$win" "$(winpath "$work/old")" "$(winpath "$work/patch")" "$(winpath "$work/out")" | tr -d '\r')
    cmp -s "$work/out" "$work/new" || { echo "wine: wrong target"; exit 1; }
    echo "wine32:  $(echo "$out" | field mbps) MB/s, $(echo "$out" | field ms) ms, peak working set" \
         "$(echo "$out" | field peak_mb) MB (before decoding $(echo "$out" | field peak_before_mb) MB)"
    rm -f "$work/out"
  fi
  start=$(date +%s.%N)
  xdelta3 -d -f -s "$work/old" "$work/patch" "$work/out"
  seconds=$(python3 -c "print($(date +%s.%N) - $start)")
  cmp -s "$work/out" "$work/new" || { echo "xdelta3: wrong target"; exit 1; }
  echo "xdelta3: $(python3 -c "print('%.1f' % ($(stat -c %s "$work/new") / 1048576 / $seconds))") MB/s"
  rm -f "$work/out"
done

echo "== largest windows (-W 16777216)"
xdelta3 -e -f -S none -B "$base_size" -W 16777216 -s "$work/old" "$work/new" "$work/patch16"
out=$("$work/vcdiff_bench" "$work/old" "$work/patch16" "$work/out")
cmp -s "$work/out" "$work/new" || { echo "native: wrong target"; exit 1; }
echo "native:  $(echo "$out" | field mbps) MB/s, peak RSS $(echo "$out" | field peak_mb) MB" \
     "(before decoding $(echo "$out" | field peak_before_mb) MB)"
rm -f "$work/out"
if [ -n "$win" ]; then
  out=$("$run" "$win" "$(winpath "$work/old")" "$(winpath "$work/patch16")" "$(winpath "$work/out")" | tr -d '\r')
  cmp -s "$work/out" "$work/new" || { echo "wine: wrong target"; exit 1; }
  echo "wine32:  $(echo "$out" | field mbps) MB/s, peak working set $(echo "$out" | field peak_mb) MB" \
       "(before decoding $(echo "$out" | field peak_before_mb) MB)"
  rm -f "$work/out"
fi

echo "== one byte changed every 2 KB"
xdelta3 -e -f -S none -B "$base_size" -s "$work/old" "$work/scattered" "$work/patch-scattered"
echo "patch $(stat -c %s "$work/patch-scattered") bytes"
out=$("$work/vcdiff_bench" "$work/old" "$work/patch-scattered" "$work/out")
cmp -s "$work/out" "$work/scattered" || { echo "native: wrong target"; exit 1; }
echo "native:  $(echo "$out" | field mbps) MB/s, peak RSS $(echo "$out" | field peak_mb) MB"
rm -f "$work/out"
if [ -n "$win" ]; then
  out=$("$run" "$win" "$(winpath "$work/old")" "$(winpath "$work/patch-scattered")" "$(winpath "$work/out")" | tr -d '\r')
  cmp -s "$work/out" "$work/scattered" || { echo "wine: wrong target"; exit 1; }
  echo "wine32:  $(echo "$out" | field mbps) MB/s, peak working set $(echo "$out" | field peak_mb) MB"
  rm -f "$work/out"
fi
start=$(date +%s.%N)
xdelta3 -d -f -s "$work/old" "$work/patch-scattered" "$work/out"
seconds=$(python3 -c "print($(date +%s.%N) - $start)")
echo "xdelta3: $(python3 -c "print('%.1f' % ($(stat -c %s "$work/scattered") / 1048576 / $seconds))") MB/s"
rm -f "$work/out"
