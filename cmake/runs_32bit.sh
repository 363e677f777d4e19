#!/usr/bin/env bash
# Exits 0 when this host runs 32-bit x86 programs, 1 when it does not, 2
# when the probe cannot be built.
# It runs a real one, built by the i686 toolchain: a file in /proc does not
# tell, and both Linux's own loader and Wine's 32-bit one fail alike
# ("Exec format error") where the kernel refuses them. The answer is kept in
# build/probe/answer, so the probe runs once and every later question reads
# it; remove that file to probe again.
# DISTAG_ASSUME_NO_32BIT=1 makes it answer no on any host.
# Usage: cmake/runs_32bit.sh   (needs i686-linux-gnu-gcc the first time)
set -euo pipefail
[[ ${DISTAG_ASSUME_NO_32BIT:-} != 1 ]] || exit 1
dir=$(dirname "$0")/../build/probe
if [[ -f $dir/answer ]]; then
  exit "$(cat "$dir/answer")"
fi
mkdir -p "$dir"
printf 'int main(void) { return 0; }\n' >"$dir/probe.c"
if ! command -v i686-linux-gnu-gcc >/dev/null; then
  echo "runs_32bit.sh: no i686-linux-gnu-gcc to build the probe (g++-i686-linux-gnu)" >&2
  exit 2
fi
i686-linux-gnu-gcc -static -o "$dir/probe32" "$dir/probe.c" || exit 2
answer=0
"$dir/probe32" 2>/dev/null || answer=1
echo "$answer" >"$dir/answer"
exit "$answer"
