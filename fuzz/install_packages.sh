#!/usr/bin/env bash
# Installs the Debian packages that the sanitizer and fuzz builds need and that are missing:
# clang, its compiler runtime (AddressSanitizer, UBSan and libFuzzer live there), cmake and
# GoogleTest for the unit tests. Uses apt-get, with sudo unless run as root. Exits non-zero
# when an install fails.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec "$root/scripts/install-packages.sh" cmake clang libclang-rt-dev libgtest-dev
