#!/usr/bin/env bash
# Measures one whole run of distag against the floor (bench/floor.c, the same
# system calls' worth of work in plain C: lock, read, write back, sync,
# close, print) on the same fixture: instructions (callgrind), system calls
# (strace -c -f) and wall time (interleaved runs). Then the same for the
# static build (preset static) against a static floor, the tool alone on a
# 1 KiB file and on a 4 GiB sparse file, and what the sync alone costs (the
# floor with and without it).
# Usage: bench/run.sh [RUNS]   (RUNS >= 500, default 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000}
(( runs >= 500 )) || { echo "RUNS must be at least 500" >&2; exit 2; }
# shellcheck source=bench/measure.sh
source bench/measure.sh
needs valgrind strace cc
build_presets release static
out=build/bench
mkdir -p "$out"
cc -O2 -o "$out/floor" bench/floor.c
cc -O2 -static -o "$out/floor_static" bench/floor.c
cc -O2 -DFLOOR_NO_SYNC -o "$out/floor_no_sync" bench/floor.c
cc -O2 -o "$out/spawn_timer" bench/spawn_timer.c
tool=$PWD/build/release/distag
tool_static=$PWD/build/static/distag
floor=$PWD/$out/floor
floor_static=$PWD/$out/floor_static
floor_no_sync=$PWD/$out/floor_no_sync

# Fixtures: the 1 KiB sample, and a 4 GiB sparse file with the same block
# copied to 0xffffff00.
small=$out/small.bin
big=$out/big.bin
cp build/release/sample.bin "$small"
rm -f "$big"
truncate -s 4G "$big"
truncate -s +4096 "$big"
dd if="$small" of="$big" bs=32 skip=$((0x360 / 32)) seek=$((0xffffff00 / 32)) count=2 \
  conv=notrunc status=none

# One run edits a word (the same value each time, so the block stays valid).
tool_args() { echo "$1 -m 0x0505 -i 5 -o $2 $3"; }
floor_args() { echo "$1 $2 $3"; }

# Median and mean wall time of each of two commands, run interleaved.
walls() {
  local a=() b=() seen=0
  for word in "$@"; do
    if [[ $word == -- ]]; then seen=1; elif (( seen )); then b+=("$word"); else a+=("$word"); fi
  done
  "$out/spawn_timer" "$runs" "${a[@]}" -- "${b[@]}" | awk '{ printf "%s %s ", $2, $3 }'
}
row() { printf '%-28s %14s %14s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }

# shellcheck disable=SC2046
{
  for cmd in "$(tool_args "$tool" 0x360 "$small")" "$(floor_args "$floor" 0x360 "$small")" \
    "$(tool_args "$tool_static" 0x360 "$small")" "$(floor_args "$floor_static" 0x360 "$small")" \
    "$(tool_args "$tool" 0xffffff00 "$big")"; do
    $cmd >/dev/null || { echo "bench: '$cmd' failed" >&2; exit 1; }
  done
  ti=$(instructions $(tool_args "$tool" 0x360 "$small"))
  fi=$(instructions $(floor_args "$floor" 0x360 "$small"))
  ts=$(syscalls $(tool_args "$tool" 0x360 "$small"))
  fs=$(syscalls $(floor_args "$floor" 0x360 "$small"))
  read -r tw_med tw_mean fw_med fw_mean <<<"$(walls $(tool_args "$tool" 0x360 "$small") -- \
    $(floor_args "$floor" 0x360 "$small"))"
  sti=$(instructions $(tool_args "$tool_static" 0x360 "$small"))
  sfi=$(instructions $(floor_args "$floor_static" 0x360 "$small"))
  sts=$(syscalls $(tool_args "$tool_static" 0x360 "$small"))
  sfs=$(syscalls $(floor_args "$floor_static" 0x360 "$small"))
  read -r stw_med _ sfw_med _ <<<"$(walls $(tool_args "$tool_static" 0x360 "$small") -- \
    $(floor_args "$floor_static" 0x360 "$small"))"
  bi=$(instructions $(tool_args "$tool" 0xffffff00 "$big"))
  bs=$(syscalls $(tool_args "$tool" 0xffffff00 "$big"))
  # The two file sizes interleaved in one loop too, so that they compare.
  read -r sw_med _ bw_med _ <<<"$(walls $(tool_args "$tool" 0x360 "$small") -- \
    $(tool_args "$tool" 0xffffff00 "$big"))"
  # What the sync costs a run: the floor with and without it, interleaved.
  read -r sync_med _ nosync_med _ <<<"$(walls $(floor_args "$floor" 0x360 "$small") -- \
    $(floor_args "$floor_no_sync" 0x360 "$small"))"
}

printf '%-28s %14s %14s %8s\n' "shared build, per run" "distag" "floor" "ratio"
row "instructions (callgrind)" "$ti" "$fi"
row "system calls (strace)" "$ts" "$fs"
row "wall, median of $runs (us)" "$tw_med" "$fw_med"
printf '%-28s %14s %14s\n' "wall, mean of $runs (us)" "$tw_mean" "$fw_mean"
echo
printf '%-28s %14s %14s %8s\n' "static build, per run" "distag" "floor" "ratio"
row "instructions (callgrind)" "$sti" "$sfi"
row "system calls (strace)" "$sts" "$sfs"
row "wall, median of $runs (us)" "$stw_med" "$sfw_med"
echo
printf '%-28s %14s %14s\n' "distag alone" "1 KiB file" "4 GiB file"
printf '%-28s %14s %14s\n' "instructions (callgrind)" "$ti" "$bi"
printf '%-28s %14s %14s\n' "system calls (strace)" "$ts" "$bs"
printf '%-28s %14s %14s\n' "wall, median of $runs (us)" "$sw_med" "$bw_med"
echo
printf '%-28s %14s %14s %14s\n' "the sync alone" "floor" "without sync" "difference"
printf '%-28s %14s %14s %14s\n' "wall, median of $runs (us)" "$sync_med" "$nosync_med" \
  "$(awk -v a="$sync_med" -v b="$nosync_med" 'BEGIN { printf "%.1f", a - b }')"
rm -f "$big"
