#!/usr/bin/env bash
# Benchmark entry: installs the Debian packages it needs when missing, builds an optimised tool
# and companion of its own (build/bench-tool, no tests) unless --tool names one (tarvenix-inspect
# is then taken from beside it, or from --inspect), the static program on sqlite3's engine
# (build/bench-tool/sqlite-static), the floor programs (build/bench-tool/floor and floor-merge)
# and the maker of aged stores on the store's code (build/bench-ager/store-ager); with --windows
# also the Windows tool (build/bench-windows, Release, run under Wine); then runs the harness with
# the arguments given. Not part of the tests. Example: bench/run.sh --sizes 10,1000,10000 --runs 5
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

tool_given=no
windows=no
instructions=no
for argument in "$@"; do
  case "$argument" in
    --tool|--tool=*) tool_given=yes ;;
    --windows) windows=yes ;;
    --instructions) instructions=yes ;;
  esac
done

packages=(python3 strace time sqlite3 libsqlite3-dev gnuplot-nox cmake g++)
[ "$windows" = yes ] && packages+=(g++-mingw-w64-x86-64-posix wine wine64)
[ "$instructions" = yes ] && packages+=(valgrind)
"$root/scripts/install-packages.sh" --quiet "${packages[@]}" || exit 1

jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
build="$root/build/bench-tool"
mkdir -p "$build"

# Runs a build step with its output in a log, shown only when the step fails.
built() {
  local what="$1" log="$2"
  shift 2
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench/run.sh: building $what failed (log: $log)" >&2
    exit 125
  fi
}

tool_args=()
if [ "$tool_given" = no ]; then
  configure_and_build() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVENIX_BUILD_TESTS=OFF &&
      cmake --build "$build" --target tarvenix tarvenix-inspect --parallel "$jobs"
  }
  built "the tool" "$root/build/bench-tool.log" configure_and_build
  tool_args=(--tool "$build/tarvenix")
fi

# The same library as the sqlite3 shell's, linked in; the warning about dlopen in a static
# program concerns loadable extensions, which the benchmark never loads.
built "the static sqlite3 program" "$root/build/bench-sqlite-static.log" \
  cc -O2 -static -o "$build/sqlite-static" "$root/bench/sqlite_static/sqlite-static.c" \
  -lsqlite3 -lm
built "the floor program" "$root/build/bench-floor.log" \
  cc -O2 -static -o "$build/floor" "$root/bench/floor/floor.c"
built "the MERGE floor program" "$root/build/bench-floor-merge.log" \
  cc -O2 -static -o "$build/floor-merge" "$root/bench/floor/floor_merge.c"

# The aged stores are made by the store's own code, in a build of its own beside the tool's.
ager_build="$root/build/bench-ager"
configure_and_build_ager() {
  cmake -S "$root/bench/ager" -B "$ager_build" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$ager_build" --target store-ager --parallel "$jobs"
}
built "the store ager" "$root/build/bench-ager.log" configure_and_build_ager

if [ "$windows" = yes ]; then
  windows_build="$root/build/bench-windows"
  configure_and_build_windows() {
    cmake -S "$root" -B "$windows_build" -DCMAKE_BUILD_TYPE=Release -DTARVENIX_BUILD_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" &&
      cmake --build "$windows_build" --target tarvenix --parallel "$jobs"
  }
  built "the Windows tool" "$root/build/bench-windows.log" configure_and_build_windows
  tool_args+=(--windows-tool "$windows_build/tarvenix.exe")
fi

# Debian's own interpreter, whatever else is first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$root/bench/harness/main.py" "${tool_args[@]}" --sqlite-static \
  "$build/sqlite-static" --floor "$build/floor" --floor-merge "$build/floor-merge" \
  --ager "$ager_build/store-ager" "$@"
