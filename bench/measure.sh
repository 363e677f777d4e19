# Shared by the benchmark scripts (sourced): counts for one command, written
# to stdout. $out must name a scratch folder.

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
