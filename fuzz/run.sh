#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz, clang) and runs each for SECONDS
# (default 60), starting from the committed seeds, JOBS targets at a time
# (default 1; FUZZ_JOBS=2 keeps both cores of a CI machine busy). New inputs
# go to build/fuzz/corpus/TARGET, findings to build/fuzz/findings/; the
# committed corpus is never changed. Each target's verdict is written to
# build/fuzz/TARGET.status (0 when it found nothing). Fails if any target
# finds a fault.
# Usage: [FUZZ_JOBS=N] fuzz/run.sh [SECONDS] [TARGET...]
#        targets: args file block walk listing
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(args file block walk listing)
jobs=${FUZZ_JOBS:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
root=$PWD
mkdir -p build/fuzz/findings

# One target, its log in build/fuzz/fuzz_TARGET.log and its verdict beside it.
fuzz_one() {
  local t=$1 log=build/fuzz/fuzz_$1.log status=0
  mkdir -p "build/fuzz/corpus/$t"
  # The targets work in a scratch folder of their own, so every path is absolute.
  "$root/build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$root/build/fuzz/findings/$t-" \
    "$root/build/fuzz/corpus/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  echo "$status" >"build/fuzz/$t.status"
}

for t in "${targets[@]}"; do
  rm -f "build/fuzz/$t.status"
  while (( $(jobs -rp | wc -l) >= jobs )); do
    wait -n || true
  done
  fuzz_one "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
  echo "== fuzz_$t for ${seconds}s"
  log=build/fuzz/fuzz_$t.log
  grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" || true
  status=$(cat "build/fuzz/$t.status" 2>/dev/null || echo 1)
  if (( status != 0 )); then
    tail -40 "$log" >&2
    echo "fuzz_$t found a fault (status $status); see build/fuzz/findings/" >&2
    failed=1
  fi
done
exit "$failed"
