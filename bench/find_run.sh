#!/usr/bin/env bash
# Measures distag-find against its floor (bench/find_floor.c: open, read the
# header, the first directory and the block, close, print a line) over FILES
# generated TIFF files in one process each: instructions (callgrind) and
# system calls (strace) per file. Then distag-find on one 1 KiB file against
# one 4 GiB sparse file with its block near the end: the same cost.
# Usage: bench/find_run.sh [FILES]   (default 2000; needs valgrind, strace, cc)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-2000}
# shellcheck source=bench/measure.sh
source bench/measure.sh
needs valgrind strace cc python3
build_presets release
out=build/bench-find
rm -rf "$out"
mkdir -p "$out/files"
cc -O2 -o "$out/find_floor" bench/find_floor.c
find_tool=$PWD/build/release/distag-find

# FILES copies of the sample, each with its own distortion words (the
# finder's search for their text depends on them), check words repaired.
python3 - "$out/files" "$files" build/release/sample.bin <<'PY'
import os, sys
folder, count, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3]
base = open(sample, "rb").read()

def checksum(data):
    s = 0
    for b in data:
        s = (s * 73 + b) % 65519
    return s

for i in range(count):
    block = bytearray(base[0x360:0x3a0])
    for k, v in ((8, i * 37), (4, -i * 53), (11, 30000 - i * 11)):
        block[2 * k:2 * k + 2] = (v & 0xffff).to_bytes(2, "little")
    block[2:4] = checksum(block[4:32]).to_bytes(2, "little")
    block[60:62] = checksum(block[32:60]).to_bytes(2, "little")
    block[0:2] = checksum(block[2:62:2]).to_bytes(2, "little")
    block[62:64] = checksum(block[3:62:2]).to_bytes(2, "little")
    with open(os.path.join(folder, "f%05d.tif" % i), "wb") as f:
        f.write(base[:0x360] + bytes(block) + base[0x3a0:])
PY
mapfile -t list < <(find "$out/files" -name '*.tif' | sort)
"$find_tool" "${list[@]}" >"$out/found.txt"
passed=$(grep -c ' flag ' "$out/found.txt")
((passed == files)) || { echo "bench: only $passed of $files files passed" >&2; exit 1; }


ti=$(instructions "$find_tool" "${list[@]}")
fi=$(instructions "$out/find_floor" "${list[@]}")
ts=$(syscalls "$find_tool" "${list[@]}")
fs=$(syscalls "$out/find_floor" "${list[@]}")

# One 1 KiB file and one 4 GiB sparse file whose directory points at a
# block near its end.
small=$out/small.tif
big=$out/big.tif
cp build/release/sample.bin "$small"
python3 - "$small" "$big" <<'PY'
import sys
small, big = sys.argv[1], sys.argv[2]
data = bytearray(open(small, "rb").read())
where = 0xffffff00
# The 0x0119 entry is the sample's last: point it near the end.
entry = data.index(b"\x19\x01\x07\x00\x40\x00\x00\x00\x60\x03\x00\x00")
data[entry + 8:entry + 12] = where.to_bytes(4, "little")
with open(big, "wb") as f:
    f.write(data)
    f.truncate(4 * 2**30 + 4096)
    f.seek(where)
    f.write(open(small, "rb").read()[0x360:0x3a0])
PY
"$find_tool" "$big" | grep -q 'flag' || { echo "bench: the 4 GiB file's block was not found" >&2; exit 1; }
si=$(instructions "$find_tool" "$small")
bi=$(instructions "$find_tool" "$big")

printf '%-30s %14s %14s %8s\n' "$files files, per file" "distag-find" "floor" "ratio"
printf '%-30s %14s %14s %8s\n' "instructions (callgrind)" "$(per_file "$ti")" "$(per_file "$fi")" \
  "$(ratio "$ti" "$fi")"
printf '%-30s %14s %14s %8s\n' "system calls (strace)" "$(per_file "$ts")" "$(per_file "$fs")" \
  "$(ratio "$ts" "$fs")"
echo
printf '%-30s %14s %14s %8s\n' "distag-find, one file" "1 KiB" "4 GiB" "ratio"
printf '%-30s %14s %14s %8s\n' "instructions (callgrind)" "$si" "$bi" "$(ratio "$bi" "$si")"
rm -f "$big"
