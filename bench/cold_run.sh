#!/usr/bin/env bash
# distag-find -R on a cold cache over a slow device, against a floor with 64
# reads in flight (bench/find_floor_threads.c) measured in the same run. The
# device: bench/delay_fs.c serves an ext4 image through FUSE, holding each
# request DELAY ms, under a loop device opened for direct I/O, so that every
# block the page cache lacks costs one delay. The tree: FILES copies of the
# sample in 10 x 10 folders. The cache is made cold by unmounting and
# mounting the ext4 again before every run. For each delay: the floor, the
# walk with its reads ahead (as shipped), and the serial walk
# (DISTAG_READ_AHEAD=never) and the serial C floor (bench/find_floor.c) on
# one folder of FILES/100 files (at one device latency a file, the whole
# tree would take minutes). Then distag-apply the same way: every block
# of the tree set from the walk's lines, with its reads ahead, and serially
# on one folder. Then warm, on the same mount: today's tool
# (built from BASE, default main) against this one on WARM_FILES files
# (default 100,000) on build/'s own file system, RUNS interleaved runs each,
# medians. Needs root, /dev/fuse, libfuse3-dev, losetup, mkfs.ext4.
# Usage: bench/cold_run.sh [FILES [RUNS [BASE [DELAY_MS...]]]]
#        (defaults 10000, 11, main, 2 8)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-10000}
runs=${2:-11}
base=${3:-main}
delays=(2 8)
if [ $# -gt 3 ]; then
  delays=("${@:4}")
fi
# shellcheck source=bench/measure.sh
source bench/measure.sh
needs cc pkg-config losetup mkfs.ext4 python3 git
build_presets release
out=$PWD/build/bench-cold
mkdir -p "$out/fuse" "$out/mnt"
cc -O2 -D_GNU_SOURCE -o "$out/delay_fs" bench/delay_fs.c $(pkg-config --cflags --libs fuse3)
cc -O2 -D_GNU_SOURCE -pthread -o "$out/floor_threads" bench/find_floor_threads.c
cc -O2 -o "$out/floor" bench/find_floor.c
find_tool=$PWD/build/release/distag-find
apply_tool=$PWD/build/release/distag-apply
apply_rows=()
# Today's tool, from BASE, built apart.
rm -rf "$out/base"
mkdir -p "$out/base"
git archive "$base" | tar -x -C "$out/base"
cmake -S "$out/base" -B "$out/base/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  >/dev/null
cmake --build "$out/base/build" -j2 --target distag-find >/dev/null
today=$out/base/build/distag-find

trap stop_device EXIT
start_device() {  # DELAY_US
  "$out/delay_fs" "$out/disk.img" "$1" "$out/fuse" -o max_threads=256,max_idle_threads=256 &
  while ! mountpoint -q "$out/fuse"; do sleep 0.1; done
  loop=$(losetup --direct-io=on --show -f "$out/fuse/disk.img")
  mount "$loop" "$out/mnt"
}
cold() { umount "$out/mnt" && mount "$loop" "$out/mnt"; }
# Seconds the command takes, its output to $out/last.txt.
seconds() {
  local began ended
  began=$(date +%s.%N)
  (cd "$out/mnt" && "$@" >"$out/last.txt" 2>&1) || true
  ended=$(date +%s.%N)
  awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.3f", b - a }'
}
# COUNT copies of the sample under ROOT, in 10 folders of SUBFOLDERS each.
copies() {  # ROOT COUNT SUBFOLDERS
  python3 - "$1" "$2" "$3" build/release/sample.bin <<'PY'
import os, sys
root, count, subfolders, sample = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
data = open(sample, "rb").read()
for i in range(count):
    folder = os.path.join(root, str(i % 10), str(i // 10 % subfolders))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "%06d.tif" % i), "wb") as f:
        f.write(data)
PY
}
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The image, filled without a delay.
rm -f "$out/disk.img"
truncate -s 1G "$out/disk.img"
mkfs.ext4 -q -F "$out/disk.img"
start_device 0
copies "$out/mnt/lib" "$files" 10
sync
stop_device
one=$((files / 100))

echo "| delay | floor, 64 in flight | distag-find -R | ratio | serial walk ($one files) | serial C floor ($one files) |"
echo "|---|---|---|---|---|---|"
for ms in "${delays[@]}"; do
  start_device $((ms * 1000))
  cold
  f=$(seconds "$out/floor_threads" lib 64)
  cold
  d=$(seconds "$find_tool" -R lib)
  cp "$out/last.txt" "$out/ahead.txt"
  # The same lines as the serial walk's (on the cache the cold run left).
  (cd "$out/mnt" && DISTAG_READ_AHEAD=never "$find_tool" -R lib >"$out/serial.txt" 2>&1) || true
  cmp -s "$out/ahead.txt" "$out/serial.txt" || echo "(cold output differs from the serial walk's)"
  cold
  s=$(seconds env DISTAG_READ_AHEAD=never "$find_tool" -R lib/0/0)
  cold
  c=$(seconds sh -c 'find lib/0/0 -type f | sort | xargs "$0"' "$out/floor")
  echo "| $ms ms | $(rate "$files" "$f") files/s ($f s) | $(rate "$files" "$d") files/s ($d s)" \
    "| $(awk -v a="$f" -v b="$d" 'BEGIN { printf "%.2f", a / b }') |" \
    "$(rate "$one" "$s") files/s ($s s) | $(rate "$one" "$c") files/s ($c s) |"
  # distag-apply on the lines found, every block set (the flush included),
  # with its reads ahead, then serially on one folder; a value of each
  # delay's own, so that each run writes.
  sed "s/ a [^ ]* b / a 0.$ms b /" "$out/ahead.txt" | grep ': 0x' >"$out/apply.txt"
  grep '^lib/0/0/' "$out/apply.txt" | sed "s/ a 0.$ms b / a -0.$ms b /" >"$out/apply_one.txt"
  cold
  a=$(seconds "$apply_tool" -q "$out/apply.txt")
  grep -qv ' set$' "$out/last.txt" && echo "(distag-apply did not set every block)"
  cold
  sa=$(seconds env DISTAG_READ_AHEAD=never "$apply_tool" -q "$out/apply_one.txt")
  apply_rows+=("| $ms ms | $(rate "$files" "$f") files/s | $(rate "$files" "$a") files/s ($a s) \
| $(awk -v a="$f" -v b="$a" 'BEGIN { printf "%.2f", a / b }') \
| $(rate "$one" "$sa") files/s ($sa s) |")
  stop_device
done
echo
echo "| delay | find floor, 64 in flight | distag-apply, every block set | ratio | serial distag-apply ($one files) |"
echo "|---|---|---|---|---|"
printf '%s\n' "${apply_rows[@]}"

# Warm: WARM_FILES files (default 100,000) on the file system of build/,
# every block in the cache.
warm_files=${WARM_FILES:-100000}
rm -rf "$out/warm"
copies "$out/warm/lib" "$warm_files" 100
mount --bind "$out/warm" "$out/mnt"
(cd "$out/mnt" && "$find_tool" -R lib >/dev/null 2>&1) || true
old=()
new=()
for _ in $(seq "$runs"); do
  old+=("$(seconds "$today" -R lib)")
  new+=("$(seconds "$find_tool" -R lib)")
done
o=$(echo "${old[@]}" | median)
n=$(echo "${new[@]}" | median)
echo
umount "$out/mnt"
echo "| warm, $warm_files files, median of $runs | today ($base) | distag-find -R | ratio |"
echo "|---|---|---|---|"
echo "| wall (s) | $o | $n | $(ratio "$n" "$o") |"
