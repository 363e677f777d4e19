#!/usr/bin/env bash
# distag-apply on FILES files on each file system this machine can mount
# (loop-mounted images of ext4, xfs, btrfs, NTFS through ntfs-3g and exFAT
# through exfat-fuse), against the floor with the same flush policy
# (bench/apply_floor.c: one flush of the whole file system where
# distag-apply flushes it whole, one fdatasync a file elsewhere), and the
# flushes the device got. With OLD=DIR, the distag-apply in DIR runs too,
# on the same files: a build from before a change, to compare wall times.
# Each time is the best of RUNS runs, each run undoing the one before.
# Usage: bench/storage_run.sh [FILES] [RUNS]   (default 1000 3; needs root)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
runs=${2:-3}
# shellcheck source=bench/measure.sh
source bench/measure.sh
needs cc python3 losetup mkfs.ext4 mkfs.xfs mkfs.btrfs mkntfs ntfs-3g mkfs.exfat mount.exfat-fuse
build_presets release
out=$PWD/build/bench-storage
rm -rf "$out"
mkdir -p "$out/mnt"
cc -O2 -D_GNU_SOURCE -o "$out/apply_floor" bench/apply_floor.c
bin=$PWD/build/release

# Seconds, best of $runs, that "$@" takes with listings one.txt and
# two.txt in turn (each run undoes the one before).
best_of() {
  local best="" t0 t1 k listing
  for ((k = 0; k < runs; ++k)); do
    for listing in two one; do
      t0=$(date +%s.%N)
      "$@" "$mnt/$listing.txt" >/dev/null 2>&1
      t1=$(date +%s.%N)
      best=$(awk -v a="$t0" -v b="$t1" -v m="$best" \
        'BEGIN { t = b - a; if (m == "" || t < m) m = t; printf "%.4f", m }')
    done
  done
  echo "$best"
}

flushes() { awk '{ print $16 }' "/sys/block/$(basename "$dev")/stat"; }

printf '%-7s %8s %12s %12s %8s %10s %12s\n' "$files" "flushes" "distag-apply" "floor" \
  "ratio" "ms a file" "${OLD:+before}"
for fs in ext4 xfs btrfs ntfs exfat; do
  image=$out/$fs.img
  truncate -s 400M "$image"
  dev=$(losetup -f --show "$image")
  mnt=$out/mnt
  case $fs in
    ext4) mkfs.ext4 -q -F "$dev" && mount "$dev" "$mnt" ;;
    xfs) mkfs.xfs -q -f "$dev" && mount "$dev" "$mnt" ;;
    btrfs) mkfs.btrfs -q -f "$dev" >/dev/null 2>&1 && mount "$dev" "$mnt" ;;
    ntfs) mkntfs -Q -q -F "$dev" 2>/dev/null && ntfs-3g "$dev" "$mnt" ;;
    exfat) mkfs.exfat "$dev" >/dev/null && mount.exfat-fuse "$dev" "$mnt" ;;
  esac
  python3 - "$mnt" "$files" "$bin/sample.bin" <<'PY'
import os, sys
mnt, count, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3]
base = open(sample, "rb").read()
os.makedirs(os.path.join(mnt, "files"))
with open(os.path.join(mnt, "one.txt"), "w") as one, open(os.path.join(mnt, "two.txt"), "w") as two:
    for i in range(count):
        path = os.path.join(mnt, "files", "f%05d.tif" % i)
        with open(path, "wb") as f:
            f.write(base)
        a = (i % 97) / 100
        one.write("%s: 0x360 a %g b -0.05 c 0.9 flag %d\n" % (path, a, i % 7))
        two.write("%s: 0x360 a %g b 0.05 c 0.8 flag %d\n" % (path, -a, i % 5))
PY
  sync
  before=$(flushes)
  "$bin/distag-apply" "$mnt/one.txt" >/dev/null 2>"$out/summary.txt" ||
    { echo "bench: distag-apply failed on $fs: $(cat "$out/summary.txt")" >&2; exit 1; }
  got=$(($(flushes) - before))
  whole=""
  if [[ $fs == ext4 || $fs == xfs || $fs == btrfs ]]; then whole=-w; fi
  tool=$(best_of "$bin/distag-apply")
  floor=$(best_of "$out/apply_floor" $whole)
  old=""
  if [[ -n ${OLD:-} ]]; then old=$(best_of "$OLD/distag-apply"); fi
  printf '%-7s %8s %12s %12s %8s %10s %12s\n' "$fs" "$got" "$tool" "$floor" \
    "$(ratio "$tool" "$floor")" "$(awk -v t="$tool" -v n="$files" 'BEGIN { printf "%.3f", 1000 * t / n }')" \
    "$old"
  umount "$mnt"
  losetup -d "$dev"
  rm -f "$image"
done
