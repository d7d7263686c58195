#!/usr/bin/env bash
# Builds the native tool when needed, quietly, and runs it in the current directory with the
# arguments given, e.g. ./run.sh ADD 1 1 name g s dll 1 2 3. Its exit status is the tool's.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$root/build/native"
log="$root/build/run.log"
mkdir -p "$root/build"

if [ ! -f "$build/CMakeCache.txt" ]; then
  if ! (cd "$root" && cmake --preset native) >"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: configuring the native build failed (log: $log)" >&2
    exit 125
  fi
fi
if ! cmake --build "$build" --target tarvenix --parallel >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: building the tool failed (log: $log)" >&2
  exit 125
fi
exec "$build/tarvenix" "$@"
