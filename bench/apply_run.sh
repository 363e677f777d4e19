#!/usr/bin/env bash
# Measures distag-apply against its floor (bench/apply_floor.c: parse each
# line, open, read the header and first directory, lock, read, verify, set
# the four words, repair, write, sync, unlock, close, print) over FILES
# generated TIFF files in one process each: instructions (callgrind) and
# system calls (strace) per file. Then the wall time of distag-apply on
# FILES edits against a shell loop of distag making the same edits.
# Usage: bench/apply_run.sh [FILES]   (default 2000; needs valgrind, strace, cc)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-2000}
# shellcheck source=bench/measure.sh
source bench/measure.sh
needs valgrind strace cc python3
build_presets release
out=build/bench-apply
rm -rf "$out"
mkdir -p "$out/files"
cc -O2 -D_GNU_SOURCE -o "$out/apply_floor" bench/apply_floor.c
bin=$PWD/build/release

# FILES copies of the sample, and listings that give each its own values:
# two, so that every run sets (each undoes the one before).
python3 - "$out" "$files" build/release/sample.bin <<'PY'
import os, sys
out, count, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3]
base = open(sample, "rb").read()
with open(os.path.join(out, "one.txt"), "w") as one, open(os.path.join(out, "two.txt"), "w") as two:
    for i in range(count):
        path = os.path.abspath(os.path.join(out, "files", "f%05d.tif" % i))
        with open(path, "wb") as f:
            f.write(base)
        a = (i % 97) / 100
        one.write("%s: 0x360 a %g b -0.05 c 0.9 flag %d\n" % (path, a, i % 7))
        two.write("%s: 0x360 a %g b 0.05 c 0.8 flag %d\n" % (path, -a, i % 5))
PY
"$bin/distag-apply" "$out/one.txt" >/dev/null 2>&1
"$bin/distag-apply" "$out/two.txt" >/dev/null 2>"$out/summary.txt"
grep -q "^$files entries: $files set$" "$out/summary.txt" ||
  { echo "bench: distag-apply did not set every file: $(cat "$out/summary.txt")" >&2; exit 1; }


ti=$(instructions "$bin/distag-apply" "$out/one.txt")
fi=$(instructions "$out/apply_floor" "$out/two.txt")
ts=$(syscalls "$bin/distag-apply" "$out/one.txt" 2>/dev/null)
fs=$(syscalls "$out/apply_floor" "$out/two.txt")

# Wall time: one distag-apply process against one distag process a file.
now() { date +%s.%N; }
t0=$(now)
"$bin/distag-apply" "$out/one.txt" >/dev/null 2>&1
t1=$(now)
while IFS= read -r line; do
  path=${line%: 0x*}
  set -- ${line##*: }
  "$bin/distag" -o "$1" -r "$3 $5 $7" -m "$9" -i 29 "$path" >/dev/null
done <"$out/two.txt"
t2=$(now)

printf '%-30s %14s %14s %8s\n' "$files files, per file" "distag-apply" "floor" "ratio"
printf '%-30s %14s %14s %8s\n' "instructions (callgrind)" "$(per_file "$ti")" "$(per_file "$fi")" \
  "$(ratio "$ti" "$fi")"
printf '%-30s %14s %14s %8s\n' "system calls (strace)" "$(per_file "$ts")" "$(per_file "$fs")" \
  "$(ratio "$ts" "$fs")"
echo
apply_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
loop_s=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.2f", b - a }')
printf '%-30s %14s %14s %8s\n' "$files edits, wall time (s)" "distag-apply" "distag loop" "ratio"
printf '%-30s %14s %14s %8s\n' "" "$apply_s" "$loop_s" "$(ratio "$apply_s" "$loop_s")"
