#!/usr/bin/env bash
# Checks that every C++ source file of the programs and the tests that git tracks is named in a
# build file (the benchmark and the fuzzers name theirs in their own scripts and loops): the
# sources are listed by hand, and a file left out of the lists would never be compiled, a test in
# it never run. Prints each file that no build file names and exits non-zero.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
build_files="$(git ls-files 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake')"
status=0
while IFS= read -r source; do
  dir="$(dirname "$source")"
  # A build file names a source by its folder and name (tests/CMakeLists.txt: crash/x.cpp), or by
  # its name alone when it lies in the source's own folder.
  # shellcheck disable=SC2086
  if ! grep -qF -- "$(basename "$dir")/$(basename "$source")" $build_files &&
    ! { [ -f "$dir/CMakeLists.txt" ] && grep -qw -- "$(basename "$source")" "$dir/CMakeLists.txt"; }; then
    echo "not in any build file: $source"
    status=1
  fi
done < <(git ls-files 'platform/*.cpp' 'store/*.cpp' 'service/*.cpp' 'tool/*.cpp' 'inspect/*.cpp' \
                       'tests/*.cpp')
exit "$status"
