#!/usr/bin/env bash
# Makes the downloads and packages into build/packages/:
#   distag_VERSION_amd64.deb, libdistag-dev_VERSION_amd64.deb  (preset package-deb)
#   distag-VERSION-linux-x86_64.tar.gz, a static binary       (preset static)
#   distag-VERSION-win64.zip, distag-VERSION-win32.zip        (presets package-win64/-win32)
# Each build is configured with warnings as errors, built, tested, then
# packed by cpack. The version is project(VERSION) in CMakeLists.txt.
# A Windows build whose programs this host cannot run (cmake/targets.py) is
# packed without running its tests, and says so.
# Usage: package/build.sh [deb|all]   deb: the two .debs alone, with no cross
#                                     toolchain; all (the default): everything
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
case $what in
  deb) presets=(package-deb) expected=2 ;;
  all) presets=(package-deb static package-win64 package-win32) expected=5 ;;
  *) echo "usage: package/build.sh [deb|all]" >&2; exit 2 ;;
esac
out=build/packages
rm -rf "$out"
mkdir -p "$out"

for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" -DDISTAG_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  target=${preset#package-}
  if [[ $target == win* ]] && ! python3 cmake/targets.py can-run "$target"; then
    echo "$preset: built, not tested: this host does not run 32-bit x86 programs"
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
