#!/usr/bin/env bash
# One distag-apply process over FILES files in the page cache, where what is
# slow is the flush, against the floor that flushes the file system once
# (bench/apply_floor.c -w: one syncfs at the end), measured in the same
# run, in two settings: ext4 on a plain loop device, then the same ext4 on a
# slow device, DELAY ms a request (bench/delay_fs.c serving the image
# through FUSE under a loop device opened for direct I/O, as in
# bench/cold_run.sh). The files: copies of the sample in 10 x 10 folders,
# each with its own distortion words, and two values listings, as
# distag-find prints them, that undo each other, so that every run sets
# every block. The ext4 is mounted afresh for each setting, and before each
# run every file is read (on 64 threads, bench/find_floor_threads.c) and
# the access times that left are written out, so that the run finds all in
# the cache: a kernel that evicts pages it deems cold (DAMON's kdamond)
# takes some between runs. Nothing else reads behind the runs' back (the
# inode tables made whole by mkfs, no block bitmaps fetched after the
# mount), and a timed run in which the device read anyway is done again
# (up to 4 times, and counted). Each time is the median of RUNS runs, the
# programs taking turns. The flush calls (syncfs, fdatasync) are counted in
# one more run under strace -f (the flush may come from a thread of its
# own), with the flushes the loop device received meanwhile. With OLD=DIR,
# the distag-apply in DIR (a build from before a change) runs too.
# Usage: bench/apply_flush_run.sh [FILES [RUNS [DELAY_MS...]]]
#        (defaults 100000, 3, 4; needs root, /dev/fuse, libfuse3-dev, strace)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
runs=${2:-3}
delays=(4)
if [ $# -gt 2 ]; then
  delays=("${@:3}")
fi
# shellcheck source=bench/measure.sh
source bench/measure.sh
needs cc pkg-config losetup mkfs.ext4 python3 strace mountpoint
build_presets release
out=$PWD/build/bench-apply-flush
mkdir -p "$out/fuse" "$out/mnt"
read -ra fuse <<<"$(pkg-config --cflags --libs fuse3)"
cc -O2 -D_GNU_SOURCE -o "$out/delay_fs" bench/delay_fs.c "${fuse[@]}"
cc -O2 -D_GNU_SOURCE -pthread -o "$out/read_all" bench/find_floor_threads.c
cc -O2 -D_GNU_SOURCE -o "$out/apply_floor" bench/apply_floor.c
bin=$PWD/build/release
old=${OLD:-}
if [ -n "$old" ] && [ ! -x "$old/distag-apply" ]; then
  echo "bench: no distag-apply in $old" >&2
  exit 1
fi

trap stop_device EXIT
# The image on a plain loop device.
start_plain() {
  loop=$(losetup -f --show "$out/disk.img")
  mount -o no_prefetch_block_bitmaps "$loop" "$out/mnt"
}
# The image behind the FUSE delay, DELAY_US a request.
start_slow() {
  "$out/delay_fs" "$out/disk.img" "$1" "$out/fuse" -o max_threads=256,max_idle_threads=256 &
  while ! mountpoint -q "$out/fuse"; do sleep 0.1; done
  loop=$(losetup --direct-io=on --show -f "$out/fuse/disk.img")
  mount -o no_prefetch_block_bitmaps "$loop" "$out/mnt"
}
# Every file read, and the access times that read left written out, so
# that no timed run pays for either.
warm() {
  local got
  got=$(cd "$out/mnt" && "$out/read_all" lib 64)
  [ "$got" = "$files files read of $files" ] || { echo "bench: read pass: $got" >&2; exit 1; }
  sync -f "$out/mnt"
}

# The listing that set the files last; each run applies the other one.
state=one
# The timed runs in which the device read, by setting.
notes=""
# Runs "$@" LISTING with the other listing, after a read pass, and leaves
# its wall time in $seconds, and the reads and flushes the device received
# in $read and $flushed; ends the benchmark unless it set every file.
timed() {
  local began ended set
  if [ "$state" = one ]; then state=two; else state=one; fi
  warm
  was_read=$(device_reads)
  was_flushed=$(device_flushes)
  began=$(date +%s.%N)
  "$@" "$out/$state.txt" >"$out/stdout.txt" 2>"$out/stderr.txt" ||
    { echo "bench: $* failed: $(tail -n 3 "$out/stderr.txt")" >&2; exit 1; }
  ended=$(date +%s.%N)
  set=$(grep -c ': 0x360 set$' "$out/stdout.txt" || true)
  [ "$set" = "$files" ] || { echo "bench: $* set $set files of $files" >&2; exit 1; }
  seconds=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.3f", b - a }')
  read=$(($(device_reads) - was_read))
  flushed=$(($(device_flushes) - was_flushed))
}
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Reads and flushes the loop device has received (its stat's fields 1 and 16).
device_reads() { awk '{ print $1 }' "/sys/block/$(basename "$loop")/stat"; }
device_flushes() { awk '{ print $16 }' "/sys/block/$(basename "$loop")/stat"; }
# The syncfs and fdatasync calls one run of "$@" makes, and the device's
# flushes meanwhile, in $calls.
count_flushes() {
  timed strace -f --seccomp-bpf -c -e trace=syncfs,fdatasync -o "$out/strace.txt" "$@"
  calls=$(awk '$NF == "syncfs" { s = $4 } $NF == "fdatasync" { f = $4 }
    END { printf "%d syncfs, %d fdatasync", s, f }' "$out/strace.txt")
  calls="$calls, $flushed device"
}

# A timed run of "$@" in which the device read nothing (all was in the
# cache): a run that made it read is done again, up to 4 times, and
# counted in again[NAME], and the reads of one kept anyway in $read_anyway.
declare -A again
warm_run() {  # NAME COMMAND...
  local name=$1 tries=0
  shift
  timed "$@"
  while [ "$read" != 0 ] && ((tries++ < 4)); do
    again[$name]=$((${again[$name]:-0} + 1))
    timed "$@"
  done
  read_anyway=$((read_anyway + read))
}

# One row of the table for the setting named.
measure() {
  local name=$1 k tool=() floor=() before=() t f b tool_calls before_calls=""
  again=()
  read_anyway=0
  for ((k = 0; k < runs; ++k)); do
    warm_run distag-apply "$bin/distag-apply"
    tool+=("$seconds")
    warm_run floor "$out/apply_floor" -w
    floor+=("$seconds")
    if [ -n "$old" ]; then
      warm_run before "$old/distag-apply"
      before+=("$seconds")
    fi
  done
  notes="$notes $name: distag-apply ${again[distag-apply]:-0}, floor ${again[floor]:-0}"
  notes="$notes${old:+, before ${again[before]:-0}}, $read_anyway reads in the runs kept;"
  count_flushes "$bin/distag-apply"
  tool_calls=$calls
  t=$(echo "${tool[@]}" | median)
  f=$(echo "${floor[@]}" | median)
  if [ -n "$old" ]; then
    count_flushes "$old/distag-apply"
    before_calls=$calls
    b=$(echo "${before[@]}" | median)
    echo "| $name | $t | $f | $(ratio "$t" "$f") | $tool_calls | $b | $(ratio "$b" "$f") | $before_calls |"
  else
    echo "| $name | $t | $f | $(ratio "$t" "$f") | $tool_calls |"
  fi
}

# The image: FILES copies of the sample in 10 x 10 folders, made on the
# plain loop device, and the listings beside it (outside the image).
began=$(date +%s)
stop_device
rm -f "$out/disk.img"
truncate -s "$(((files * 16 / 1024 > 1792 ? files * 16 / 1024 : 1792) + 256))M" "$out/disk.img"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$out/disk.img"
start_plain
identity=$("$bin/distag-find" "$bin/sample.bin" 2>/dev/null | awk '{ print $NF }')
python3 - "$out" "$files" "$bin/sample.bin" "$identity" <<'PY'
import os, sys
out, count, sample, identity = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
data = open(sample, "rb").read()
per = max(1, -(-count // 100))
with open(os.path.join(out, "one.txt"), "w") as one, open(os.path.join(out, "two.txt"), "w") as two:
    for i in range(count):
        folder = os.path.join(out, "mnt", "lib", str(i // per // 10), str(i // per % 10))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "%06d.tif" % i)
        with open(path, "wb") as f:
            f.write(data)
        a = (i % 97) / 100
        one.write("%s: 0x360 a %g b -0.05 c 0.9 flag %d id %s\n" % (path, a, i % 7, identity))
        two.write("%s: 0x360 a %g b 0.05 c 0.8 flag %d id %s\n" % (path, -a, i % 5, identity))
PY
# Each file its own words: the listings' first (a few were already so).
"$bin/distag-apply" "$out/one.txt" >/dev/null 2>"$out/stderr.txt" ||
  { echo "bench: distag-apply failed: $(tail -n 3 "$out/stderr.txt")" >&2; exit 1; }
stop_device
made=$(($(date +%s) - began))

echo "$files files in page cache, seconds, median of $runs runs; flush calls counted in one more run"
echo
if [ -n "$old" ]; then
  echo "| setting | distag-apply | floor (one syncfs) | ratio | distag-apply's flushes | before ($old) | ratio | before's flushes |"
  echo "|---|---|---|---|---|---|---|---|"
else
  echo "| setting | distag-apply | floor (one syncfs) | ratio | distag-apply's flushes |"
  echo "|---|---|---|---|---|"
fi
start_plain
measure "ext4, plain loop"
stop_device
for ms in "${delays[@]}"; do
  start_slow $((ms * 1000))
  measure "ext4, $ms ms a request"
  stop_device
done
rm -f "$out/disk.img"
echo
echo "Timed runs in which the device read, done again:${notes%;}."
echo "Files made in $made s; the whole run took $(($(date +%s) - began)) s."
