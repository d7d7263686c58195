#!/usr/bin/env bash
# Checks that every C and C++ file that git tracks is laid out as .clang-format says; prints the
# places that are not and exits non-zero. `clang-format -i FILE` mends one.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
