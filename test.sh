#!/usr/bin/env bash
# Installs whatever the two builds need and is missing (Debian packages), then configures,
# builds and runs every test of the native build and of the Windows build (mingw-w64, run under
# Wine). Exits non-zero when anything fails. Tests run even after a failed build, so that CTest
# always ends with its summary line (a test that was not built counts as failed).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root" || exit 1

"$root/scripts/install-packages.sh" cmake make g++ git dpkg-dev libgtest-dev googletest \
  g++-mingw-w64-x86-64-posix wine wine64 lintian groff strace locales python3-pefile faketime \
  zsh zip unzip || exit 1

jobs="$(nproc 2>/dev/null || echo 2)"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"

status=0
for preset in native windows; do
  echo "== $preset: configure"
  if ! cmake --preset "$preset"; then
    echo "== $preset: configure FAILED"
    status=1
    continue
  fi
  echo "== $preset: build"
  cmake --build --preset "$preset" || { echo "== $preset: build FAILED"; status=1; }
  echo "== $preset: test"
  ctest --preset "$preset" || { echo "== $preset: tests FAILED"; status=1; }
done
[ "$status" -eq 0 ] && echo "== all builds and tests passed"
exit "$status"
