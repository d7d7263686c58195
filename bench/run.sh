#!/usr/bin/env bash
# Benchmark entry: installs the Debian packages it needs when missing, builds an optimised tool
# and companion of its own (build/bench-tool, no tests) unless --tool names one (tarvenix-inspect
# is then taken from beside it, or from --inspect), then runs the harness with the arguments
# given. Not part of the tests. Example: bench/run.sh --sizes 10,1000,10000 --runs 5
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-packages.sh" --quiet python3 strace time sqlite3 gnuplot-nox cmake g++ ||
  exit 1

tool_given=no
for argument in "$@"; do
  case "$argument" in --tool|--tool=*) tool_given=yes ;; esac
done
tool_args=()
if [ "$tool_given" = no ]; then
  build="$root/build/bench-tool"
  log="$root/build/bench-tool.log"
  mkdir -p "$root/build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVENIX_BUILD_TESTS=OFF &&
         cmake --build "$build" --target tarvenix tarvenix-inspect --parallel "$(nproc 2>/dev/null || echo 2)"; } \
       >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench/run.sh: building the tool failed (log: $log)" >&2
    exit 125
  fi
  tool_args=(--tool "$build/tarvenix")
fi

# Debian's own interpreter, whatever else is first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$root/bench/harness/main.py" "${tool_args[@]}" "$@"
