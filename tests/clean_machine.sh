#!/usr/bin/env bash
# The README's commands on a clean Debian 12, run on demand (not by CI): makes
# a bookworm chroot with debootstrap (minbase, from the mirror this host's apt
# uses), copies HEAD into it (git archive), runs the "Building from source"
# commands of the README as written, as root, and prints the counts of rows
# passed, failed and skipped, with each skip's reason.
# Needs root, debootstrap and the network to Debian's archive; takes minutes.
# Usage: tests/clean_machine.sh [FOLDER]   (default: a new folder in /var/tmp;
#                                          kept afterwards, for a look inside)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
if ((EUID != 0)); then
  echo "clean_machine.sh: needs root (debootstrap, chroot)" >&2
  exit 2
fi
command -v debootstrap >/dev/null || { echo "clean_machine.sh: needs debootstrap" >&2; exit 2; }
root=${1:-$(mktemp -d /var/tmp/distag-clean.XXXXXX)}
log=$root.log
SECONDS=0

# The Debian mirror apt uses here: the first source that is neither the
# security archive nor another vendor's.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
           2>/dev/null | sed -nE 's/^(URIs:|deb( \[[^]]*\])?) +([^ ]+).*/\3/p' |
           grep -E '/debian/?$' | grep -v security | head -1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" || true; done
}
trap cleanup EXIT
mount_in() {  # mount_in TYPE-OR---bind SOURCE TARGET
  mkdir -p "$root/$3"
  if [[ $1 == --bind ]]; then mount --bind "$2" "$root/$3"; else mount -t "$1" "$2" "$root/$3"; fi
  mounted+=("$root/$3")
}

echo "== debootstrap bookworm (minbase) from $mirror into $root"
if [[ ! -x $root/usr/bin/apt-get ]]; then
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$log" 2>&1 ||
    { tail -20 "$log"; exit 1; }
fi
debootstrap_seconds=$SECONDS
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in proc proc proc
mount_in --bind /dev dev
mount_in devpts devpts dev/pts
mount_in tmpfs tmpfs tmp

echo "== the sources of HEAD ($(git rev-parse --short HEAD)) into /root/distag"
rm -rf "$root/root/distag"
mkdir -p "$root/root/distag"
git archive HEAD | tar -x -C "$root/root/distag"

# The shell blocks of the README's last section, each run as written.
blocks=$(python3 - "$source/README.md" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text[text.index("\n## Building from source\n"):]
for block in re.findall(r"```sh\n(.*?)```", section, re.S):
    print(block.replace("\n", "\x1e").rstrip("\x1e"))
EOF
)
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/sh -c "cd /root/distag && $1"
}
status=0
out=$root/root/readme-commands.log
: >"$out"
mapfile -t ordered <<<"$blocks"
for block in "${ordered[@]}"; do
  commands=${block//$'\x1e'/$'\n'}
  while IFS= read -r command; do
    [[ -n $command ]] || continue
    echo "== $ $command"
    start=$SECONDS
    if in_chroot "$command" >>"$out" 2>&1; then
      echo "   ok, $((SECONDS - start)) s"
    else
      status=$?
      echo "   FAILED with status $status after $((SECONDS - start)) s; the last lines:"
      tail -30 "$out"
      break 2
    fi
  done <<<"$commands"
done

# The counts, from CTest's own log.
testlog=$root/root/distag/build/dev/Testing/Temporary/LastTest.log
summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1 || true)
if [[ -n $summary ]]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  skipped=$(grep -cE '^\s*[0-9]+ - .* \(Skipped\)$' "$out" || true)
  echo "== ctest: $((total - failed - skipped)) passed, $failed failed, $skipped skipped, of $total"
  grep -E '^\s*[0-9]+ - .* \(Skipped\)$' "$out" | sed -E 's/^\s*[0-9]+ - (.*) \(Skipped\)$/\1/' |
    while read -r name; do
      reason=$(awk -v t="$name" '$0 ~ "^[0-9]+/[0-9]+ Test: " t "$" {f = 1} f && /^skipped:/ {print; exit}' \
        "$testlog" 2>/dev/null)
      echo "   skipped $name: ${reason#skipped: }"
    done
fi
echo "== $SECONDS s in all ($debootstrap_seconds s of it debootstrap); the commands' output: $out"
exit "$status"
