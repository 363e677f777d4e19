#!/usr/bin/env bash
# Makes every download and package into build/packages/:
#   distag_VERSION_amd64.deb, libdistag-dev_VERSION_amd64.deb  (preset package-deb)
#   distag-VERSION-linux-x86_64.tar.gz, a static binary       (preset static)
#   distag-VERSION-win64.zip, distag-VERSION-win32.zip        (presets package-win64/-win32)
# Each build is configured with warnings as errors, built, tested, then
# packed by cpack. The version is project(VERSION) in CMakeLists.txt.
# Where the host does not run 32-bit x86 programs (cmake/runs_32bit.sh, or
# DISTAG_ASSUME_NO_32BIT=1), the win32 build is packed without running its
# tests, and says so.
# Usage: package/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/packages
rm -rf "$out"
mkdir -p "$out"

if [[ -z ${DISTAG_RUNS_32BIT:-} ]]; then
  DISTAG_RUNS_32BIT=1
  cmake/runs_32bit.sh || DISTAG_RUNS_32BIT=0
fi

for preset in package-deb static package-win64 package-win32; do
  echo "== $preset"
  cmake --preset "$preset" -DDISTAG_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  if [[ $preset == package-win32 && $DISTAG_RUNS_32BIT != 1 ]]; then
    echo "package-win32: built, not tested: this host does not run 32-bit x86 programs"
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
if ((count != 5)); then
  echo "expected 5 packages, found $count" >&2
  exit 1
fi
