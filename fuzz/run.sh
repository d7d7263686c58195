#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang with libFuzzer, AddressSanitizer and UBSan) and
# runs each for the given number of seconds (default 60): fuzz/run.sh [seconds-per-target].
# Each target starts from its seeds in fuzz/corpus/<target> and from what it found in earlier
# runs, kept in build/fuzz/corpus/<target> (the seeds are never written to). Anything a target
# finds, a crash, a sanitizer report, a failed expectation, a hang, a leak or running out of
# memory, is saved as an input under build/fuzz/findings/<target>/ and its report printed; the
# script goes on with the other targets and exits non-zero when any target found something or
# the build failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/run.sh [seconds-per-target]" >&2
  exit 2
fi
targets=(store_file_fuzzer command_line_fuzzer journal_fuzzer)
build="$root/build/fuzz"

"$root/fuzz/install_packages.sh" || exit 1
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
mkdir -p "$build"
log="$build/build.log"
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$log" 2>&1; then
  cat "$log"
  echo "== fuzz: build FAILED"
  exit 1
fi

# A single input that takes seconds is a hang; well over a GiB is a runaway allocation.
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/$target.log"
  echo "== fuzz: $target for ${seconds}s"
  if "$build/fuzz/$target" "${options[@]}" -artifact_prefix="$findings/" \
      "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | tr '\n' ' '
    echo
  else
    # The report is the end of the log: the sanitizer's or the failed check's text, the stack,
    # and the name of the saved input.
    grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse|INITED)' "$log" | tail -n 60
    echo "== fuzz: $target FOUND A PROBLEM (input saved in $findings, log $log)"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "== fuzz: no findings"
exit "$status"
