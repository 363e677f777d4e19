# Shared by the benchmark scripts (sourced): what they need, their builds,
# and counts for one command, written to stdout. $out must name a scratch
# folder before a count is taken.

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
