#!/usr/bin/env bash
# Builds the release packages: the .deb and the .tar.gz from a native release build, the ZIP
# from a Windows (mingw-w64) release build. Each build has its own tree under build/, without
# tests; the packages end up in build/packages/. ./package.sh BUILD_ROOT puts the trees and
# packages/ under BUILD_ROOT instead. Exits non-zero when any step fails.
#
# The packages are reproducible: the same commit gives the same bytes whatever the build
# directory, the clock and the umask. Every time stamp in them is SOURCE_DATE_EPOCH, taken from
# the commit's date when it is not set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
build_root="$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)"
out="$build_root/packages"
mkdir -p "$out"
jobs="$(nproc 2>/dev/null || echo 2)"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null)" ||
    [ -z "$SOURCE_DATE_EPOCH" ]; then
    echo "package.sh: no git history to take the date from: set SOURCE_DATE_EPOCH" >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH
# The packaging sets the modes of what the packages hold itself, but where dpkg-deb is missing
# to build the .deb again, the members of its ar archive keep the modes cpack wrote them with.
umask 022

package() {
  local name="$1" generators="$2"
  shift 2
  local tree="$build_root/package-$name"
  echo "== $name: configure, build, package ($generators)"
  cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DTARVENIX_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$tree" --parallel "$jobs" >/dev/null
  (cd "$tree" && cpack -G "$generators" -B "$out" >/dev/null)
}

package native "DEB;TGZ"
package windows ZIP -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
rm -rf "$out/_CPack_Packages"
echo "== packages in $out:"
ls -1 "$out"
