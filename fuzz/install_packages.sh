#!/usr/bin/env bash
# Installs the Debian packages that the sanitizer and fuzz builds need and that are missing:
# clang, its compiler runtime (AddressSanitizer, UBSan and libFuzzer live there), cmake and
# GoogleTest for the unit tests. Uses apt-get, with sudo unless run as root. Exits non-zero
# when an install fails.
set -uo pipefail

packages=(cmake clang libclang-rt-dev libgtest-dev)
missing=()
if command -v dpkg-query >/dev/null; then
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
fi
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "== installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update || exit 1
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" || exit 1
