# Shared by the benchmark scripts (sourced): what they need, their builds,
# counts for one command, written to stdout, and the end of a slow device.
# $out must name a scratch folder before a count is taken.

# Ends the benchmark unless every command named is on the PATH.
needs() {
  local cmd
  for cmd in "$@"; do
    command -v "$cmd" >/dev/null || { echo "bench needs $cmd" >&2; exit 1; }
  done
}

# Configures and builds each preset named, quietly.
build_presets() {
  local preset
  for preset in "$@"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" >/dev/null
  done
}

# Instructions per file, rounded, for a total over $files files.
per_file() { awk -v a="$1" -v n="$files" 'BEGIN { printf "%.0f", a / n }'; }

# Instructions the command executes, counted by callgrind.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $4 }'
}

# System calls the command makes, counted by strace.
syscalls() {
  strace -c -f -o "$out/strace.txt" "$@" >/dev/null
  awk '$NF == "total" { print $4 }' "$out/strace.txt"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Unmounts the file system at $out/mnt, detaches the loop device $loop,
# and unmounts a FUSE device at $out/fuse (its server may take a moment to
# let go of the image): what a script that made them leaves behind.
loop=""
stop_device() {
  if mountpoint -q "$out/mnt"; then umount "$out/mnt"; fi
  if [ -n "$loop" ]; then losetup -d "$loop"; fi
  loop=""
  local tries=0
  while mountpoint -q "$out/fuse" && ! umount "$out/fuse" 2>/dev/null && ((++tries < 50)); do
    sleep 0.1
  done
  return 0
}
