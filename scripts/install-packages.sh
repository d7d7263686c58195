#!/usr/bin/env bash
# Installs those of the Debian packages named that are missing, with apt-get (through sudo unless
# run as root): scripts/install-packages.sh [--quiet] PACKAGE... With --quiet, apt-get's own
# output goes nowhere; only the line naming what is installed is printed. Where there is no
# dpkg-query (not a Debian system) nothing is done. Exits non-zero when an install fails.
set -uo pipefail

quiet=no
if [ "${1:-}" = --quiet ]; then
  quiet=yes
  shift
fi

missing=()
if command -v dpkg-query >/dev/null; then
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
fi
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "== installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
apt_output=/dev/stdout
[ "$quiet" = yes ] && apt_output=/dev/null
$sudo apt-get update >"$apt_output" || exit 1
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >"$apt_output" ||
  exit 1
