#!/usr/bin/env bash
# Makes the downloads and packages into build/packages/:
#   distag_VERSION_amd64.deb, libdistag-dev_VERSION_amd64.deb  (preset package-deb)
#   distag-VERSION-linux-x86_64.tar.gz, a static binary       (preset static)
#   distag-VERSION-win64.zip, distag-VERSION-win32.zip        (presets package-win64/-win32)
# Each build is configured with warnings as errors, built, tested, then
# packed by cpack. The version is project(VERSION) in CMakeLists.txt.
# A Windows build whose programs this host cannot run (cmake/targets.py) is
# packed without running its tests, and says so.
# With --tested, a Windows build whose programs are the same as those of the
# build just tested (build/win64 or build/win32: the same sources and flags;
# only the link time and checksum in the PE header differ) is not tested
# again, and says so; CI gives it. `ctest --preset packages` then checks the
# packed programs themselves.
# Usage: package/build.sh [deb|all] [--tested]
#          deb: the two .debs alone, with no cross toolchain;
#          all (the default): everything
set -euo pipefail
cd "$(dirname "$0")/.."
what=all tested=0
for arg in "$@"; do
  case $arg in
    deb | all) what=$arg ;;
    --tested) tested=1 ;;
    *) echo "usage: package/build.sh [deb|all] [--tested]" >&2; exit 2 ;;
  esac
done
case $what in
  deb) presets=(package-deb) expected=2 ;;
  all) presets=(package-deb static package-win64 package-win32) expected=5 ;;
esac
python=python3
[[ -x /usr/bin/python3 ]] && python=/usr/bin/python3
out=build/packages
rm -rf "$out"
mkdir -p "$out"

for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" -DDISTAG_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  target=${preset#package-}
  if [[ $target == win* ]] && ! $python cmake/targets.py can-run "$target"; then
    echo "$preset: built, not tested: this host does not run 32-bit x86 programs"
  elif [[ $target == win* ]] && ((tested)) &&
    $python package/same_binaries.py "build/$preset" "build/$target" \
      distag.exe distag-find.exe distag-apply.exe; then
    echo "$preset: not tested again: its programs are those of the tested build/$target"
  else
    ctest --preset "$preset"
  fi
  rm -rf "build/$preset/packages"
  (cd "build/$preset" && cpack)
  cp "build/$preset"/packages/*.{deb,tar.gz,zip} "$out"/ 2>/dev/null || true
done

echo "== build/packages"
ls -l "$out"
count=$(find "$out" -type f | wc -l)
if ((count != expected)); then
  echo "expected $expected packages, found $count" >&2
  exit 1
fi
