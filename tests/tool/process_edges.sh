#!/usr/bin/env bash
# The real program started in odd ways, as a script or a service manager may start it:
#   closed-streams     with standard descriptors closed: the store it writes holds exactly the
#                      entries asked for, nothing printed lands in it, the companion still works
#   file-size-limit    under a file size limit (ulimit -f) that the change would pass: the write
#                      fails, the command says so and the store stays as it was
#
#   process_edges.sh CASE --tool TARVENIX [--inspect TARVENIX-INSPECT] [--wine WINE-RUN] --work DIR
set -uo pipefail

what="$1"
shift
tool="" inspect="" wine="" work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --inspect) inspect="$2"; shift 2 ;;
    --wine) wine="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) echo "process_edges: unknown argument $1" >&2; exit 2 ;;
  esac
done
rm -rf "$work" && mkdir -p "$work" || exit 1

launch=()
[ -n "$wine" ] && launch=("$wine")
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Runs the program in DIR with the standard descriptors named by CLOSED closed.
run_closed() {  # DIR CLOSED PROGRAM ARGS...
  local dir="$1" closed="$2"
  shift 2
  (
    cd "$dir" || exit 99
    case "$closed" in
      none) ;;
      stdout) exec 1>&- ;;
      all) exec 0<&- 1>&- 2>&- ;;
    esac
    exec "${launch[@]}" "$@"
  )
}

# Whether two stores differ in nothing but the ids of the first block's first two entries
# (record ids come from the clock).
same_but_ids() {  # A B
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] || return 1
  local position
  while read -r position _; do
    case "$position" in
      21|22|23|24|33|34|35|36) ;;
      *) return 1 ;;
    esac
  done < <(cmp -l "$1" "$2")
  return 0
}

entry_a=(ADD 1 1 alpha g.exe s.exe alpha.dll 1 2 3)
entry_b=(ADD 1 1 beta g.exe s.exe beta.dll 4 5 6)

case "$what" in
  closed-streams)
    ref="$work/reference"
    mkdir -p "$ref"
    run_closed "$ref" none "$tool" "${entry_a[@]}" >/dev/null
    run_closed "$ref" none "$tool" "${entry_b[@]}" >/dev/null
    for closed in stdout all; do
      dir="$work/$closed"
      mkdir -p "$dir"
      # The first run creates the store, the second opens the one that is there.
      run_closed "$dir" "$closed" "$tool" "${entry_a[@]}"
      run_closed "$dir" "$closed" "$tool" "${entry_b[@]}"
      if ! [ -f "$dir/svcmgr.ini" ]; then
        fail "$closed closed: no store"
        continue
      fi
      same_but_ids "$ref/svcmgr.ini" "$dir/svcmgr.ini" ||
        fail "$closed closed: the store is not the two entries' store"
      [ "$(ls "$dir")" = "svcmgr.ini" ] || fail "$closed closed: left $(ls "$dir" | tr '\n' ' ')"
      # The companion reads the store and writes a new one with its output gone nowhere.
      run_closed "$dir" none "$inspect" dump >"$dir/dump.txt" || fail "$closed closed: no dump"
      run_closed "$dir" "$closed" "$inspect" load dump.txt copy.ini
      status=$?
      [ "$status" = 0 ] || fail "$closed closed: the companion's load ended with $status, not 0"
      same_but_ids "$dir/svcmgr.ini" "$dir/copy.ini" ||
        fail "$closed closed: the companion's new store differs from its source"
    done
    ;;
  file-size-limit)
    dir="$work/limited"
    mkdir -p "$dir"
    # Four entries make a store of 1,032 bytes; a fifth would pass a limit of 1 KiB.
    for name in alpha beta gamma delta; do
      run_closed "$dir" none "$tool" ADD 1 1 "$name" g.exe s.exe "$name.dll" 1 2 3 >/dev/null
    done
    cp "$dir/svcmgr.ini" "$work/before.ini"
    out="$(cd "$dir" && ulimit -f 1 && exec "${launch[@]}" "$tool" "${entry_b[@]}" 2>/dev/null)"
    status=$?
    out="$(printf '%s' "$out" | tr -d '\r')"
    [ "$status" = 1 ] || fail "file size limit: exit status $status, not 1"
    [ "$out" = "Add unsuccessful." ] || fail "file size limit: printed '$out'"
    cmp -s "$dir/svcmgr.ini" "$work/before.ini" || fail "file size limit: the store changed"
    [ "$(ls "$dir")" = "svcmgr.ini" ] || fail "file size limit: left $(ls "$dir" | tr '\n' ' ')"
    ;;
  *)
    echo "process_edges: unknown case $what" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ] && echo "process_edges $what: passed"
[ "$failures" -eq 0 ]
