#!/usr/bin/env bash
# Whether several flushes of one file each, in flight at once, make a
# device go faster: bench/fdatasync_threads.c writes 64 bytes into each of
# FILES copies of the sample in one folder and fdatasyncs it, on 1, 2, 4 and
# 8 threads, on NTFS (ntfs-3g), exFAT (exfat-fuse) and ext4, each first on
# a plain loop device, then on a slow device, DELAY ms a request
# (bench/delay_fs.c under a loop device opened for direct I/O, as in
# bench/cold_run.sh). One untimed pass first brings the files into the
# cache. Files a second, median of RUNS runs, and the flushes the loop
# device received a file.
# Usage: bench/flush_threads_run.sh [FILES [RUNS [DELAY_MS]]]
#        (defaults 1000, 1, 4; needs root, /dev/fuse, libfuse3-dev and the
#        file systems' tools)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
runs=${2:-1}
ms=${3:-4}
threads=(1 2 4 8)
# shellcheck source=bench/measure.sh
source bench/measure.sh
needs cc pkg-config losetup mkfs.ext4 mkntfs ntfs-3g mkfs.exfat mount.exfat-fuse python3 mountpoint
build_presets release
out=$PWD/build/bench-flush-threads
mkdir -p "$out/fuse" "$out/mnt"
read -ra fuse <<<"$(pkg-config --cflags --libs fuse3)"
cc -O2 -D_GNU_SOURCE -o "$out/delay_fs" bench/delay_fs.c "${fuse[@]}"
cc -O2 -D_GNU_SOURCE -pthread -o "$out/fdatasync_threads" bench/fdatasync_threads.c

trap stop_device EXIT
mount_fs() {  # FS
  case $1 in
    ext4) mount -o no_prefetch_block_bitmaps "$loop" "$out/mnt" ;;
    ntfs) ntfs-3g "$loop" "$out/mnt" ;;
    exfat) mount.exfat-fuse "$loop" "$out/mnt" 2>/dev/null ;;
  esac
}
start_plain() {  # FS
  loop=$(losetup -f --show "$out/disk.img")
  mount_fs "$1"
}
start_slow() {  # FS DELAY_US
  "$out/delay_fs" "$out/disk.img" "$2" "$out/fuse" -o max_threads=256,max_idle_threads=256 &
  while ! mountpoint -q "$out/fuse"; do sleep 0.1; done
  loop=$(losetup --direct-io=on --show -f "$out/fuse/disk.img")
  mount_fs "$1"
}
device_flushes() { awk '{ print $16 }' "/sys/block/$(basename "$loop")/stat"; }
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One row: files a second at each number of threads, and the device's
# flushes a file with one thread and with the most.
measure() {  # NAME
  local row="| $1 |" t k rates before first="" last=""
  "$out/fdatasync_threads" "$out/mnt/files" 8 >/dev/null
  for t in "${threads[@]}"; do
    rates=()
    before=$(device_flushes)
    for ((k = 0; k < runs; ++k)); do
      rates+=("$("$out/fdatasync_threads" "$out/mnt/files" "$t" | awk '{ print $(NF - 1) }')")
    done
    last=$(awk -v a="$before" -v b="$(device_flushes)" -v n="$((files * runs))" \
      'BEGIN { printf "%.2f", (b - a) / n }')
    first=${first:-$last}
    row="$row $(echo "${rates[@]}" | median) |"
  done
  echo "$row $first / $last |"
}

echo "$files files, one fdatasync each, files a second (median of $runs runs)"
echo
echo "| setting | 1 thread | 2 threads | 4 threads | 8 threads | device flushes a file, 1 / 8 threads |"
echo "|---|---|---|---|---|---|"
for fs in ntfs exfat ext4; do
  stop_device
  rm -f "$out/disk.img"
  truncate -s 256M "$out/disk.img"
  case $fs in
    ext4) mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$out/disk.img" ;;
    ntfs) mkntfs -Q -q -F "$out/disk.img" 2>/dev/null ;;
    exfat) mkfs.exfat "$out/disk.img" >/dev/null ;;
  esac
  start_plain "$fs"
  python3 - "$out/mnt/files" "$files" build/release/sample.bin <<'PY'
import os, sys
folder, count, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(sample, "rb").read()
os.makedirs(folder)
for i in range(count):
    with open(os.path.join(folder, "%05d.tif" % i), "wb") as f:
        f.write(data)
PY
  case $fs in
    ntfs) name="NTFS (ntfs-3g)" ;;
    exfat) name="exFAT (exfat-fuse)" ;;
    ext4) name="ext4" ;;
  esac
  measure "$name, plain loop"
  stop_device
  start_slow "$fs" $((ms * 1000))
  measure "$name, $ms ms a request"
  stop_device
  rm -f "$out/disk.img"
done
