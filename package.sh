#!/usr/bin/env bash
# Builds the release packages: the .deb and the .tar.gz from a native release build, the ZIP
# from a Windows (mingw-w64) release build. Each build has its own tree under build/, without
# tests; the packages end up in build/packages/. Exits non-zero when any step fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
out="$root/build/packages"
mkdir -p "$out"
jobs="$(nproc 2>/dev/null || echo 2)"

package() {
  local name="$1" generators="$2"
  shift 2
  local tree="$root/build/package-$name"
  echo "== $name: configure, build, package ($generators)"
  cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DTARVENIX_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$tree" --parallel "$jobs" >/dev/null
  (cd "$tree" && cpack -G "$generators" -B "$out" >/dev/null)
}

package native "DEB;TGZ"
package windows ZIP -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
rm -rf "$out/_CPack_Packages"
echo "== packages in build/packages:"
ls -1 "$out"
