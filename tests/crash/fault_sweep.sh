#!/usr/bin/env bash
# The fault sweep of the real program: for each command, one traced run lists the I/O calls it
# makes on the store's files; then each of those calls in turn is failed with every error of
# ERRORS, and the process is killed at it, through strace's fault injection. After every such
# run the printed line must agree with the store, the next run (a usage run, which recovers and
# compacts) must work, and no journal or temporary file may be left after it.
#
#   fault_sweep.sh --tool PROGRAM --inspect COMPANION [--wine WINE-RUN] --work DIR [--jobs N]
#
# The companion (of the same build) makes the stores of the large merge from dumps.
#
# With --wine the program is the Windows build, run through that wrapper; a Wine server must be
# running already (it stays outside the trace). Exits 77 (skipped) where strace is missing or
# cannot trace here. Prints one line per bad run and a summary line.
set -uo pipefail

tool="" inspect="" wine="" work="" jobs=4
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --inspect) inspect="$2"; shift 2 ;;
    --wine) wine="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "fault_sweep: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$tool" ] && [ -n "$inspect" ] && [ -n "$work" ] ||
  { echo "fault_sweep: --tool, --inspect and --work are needed" >&2; exit 2; }
# The runs happen in directories of their own: the programs are named by absolute paths.
tool="$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"
inspect="$(cd "$(dirname "$inspect")" && pwd)/$(basename "$inspect")"
[ -z "$wine" ] || wine="$(cd "$(dirname "$wine")" && pwd)/$(basename "$wine")"

if ! command -v strace >/dev/null || ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "fault_sweep: strace is missing or cannot trace here; skipped"
  exit 77
fi

ERRORS=(EIO ENOSPC EINTR ENOENT EMFILE)

# The calls swept. Under Wine the store's files are opened, renamed and removed by the Wine
# server, outside the trace; what the program's own process does to them is read, write, flush
# and close.
if [ -n "$wine" ]; then
  CALLS="openat,read,pread64,write,pwrite64,fsync,fdatasync,ftruncate,link,unlink,rename,flock,close"
  CALLS+=",mmap"
  launch=("$wine" "$tool")
else
  CALLS="openat,read,pread64,write,pwrite64,fsync,fdatasync,ftruncate,link,linkat,unlink,unlinkat"
  CALLS+=",rename,renameat,renameat2,flock,close,newfstatat,mmap"
  launch=("$tool")
fi
# Every run is bounded: a store that stays held is waited for 5 seconds, then the run fails.
run_tool() { timeout 60 "${launch[@]}" "$@"; }
run_inspect() { timeout 60 ${wine:+"$wine"} "$inspect" "$@"; }

rm -rf "$work" && mkdir -p "$work" || exit 1
work="$(cd "$work" && pwd)"

# ---- store images --------------------------------------------------------------------------------
# A store's bytes as one line of decimal numbers, with the id of every record entry whose id is
# not in the comma-separated list KNOWN written as "?": record ids come from the clock, so two
# runs of one command differ only there. "-" for a missing file.
canon() {  # FILE KNOWN
  [ -f "$1" ] || { echo -; return; }
  od -An -v -tu1 "$1" | awk -v known="$2" -v mode=canon -f "$work/store.awk"
}
record_ids() {  # FILE
  [ -f "$1" ] || return 0
  od -An -v -tu1 "$1" | awk -v mode=ids -f "$work/store.awk"
}
cat >"$work/store.awk" <<'EOF'
{ for (i = 1; i <= NF; i++) b[n++] = $i }
function u32(p) { return b[p] + 256 * (b[p+1] + 256 * (b[p+2] + 256 * b[p+3])) }
END {
  split(known, k, ",")
  for (i in k) isKnown[k[i]] = 1
  ids = ""
  if (n >= 16) {
    per = u32(8); block = u32(12)
    for (steps = 0; block > 0 && block + 4 + 12 * per <= n && steps < 100000; steps++) {
      for (e = 0; e < per; e++) {
        p = block + 4 + 12 * e; id = u32(p)
        if (id == 4294967295 || u32(p + 4) == 0) continue
        ids = ids (ids == "" ? "" : ",") id
        if (!(id in isKnown)) for (j = 0; j < 4; j++) b[p + j] = "?"
      }
      block = u32(block)
    }
  }
  if (mode == "ids") { print ids; exit }
  # Byte by byte: one line built of a large store's bytes would take time square in its size.
  for (i = 0; i < n; i++) printf "%s ", b[i]
  print ""
}
EOF

# ---- the cases -----------------------------------------------------------------------------------
# Each case: a directory with the store(s) before the command, the command's arguments, the
# directory (relative) holding the store, and the lines that mean success and failure.
entry() { echo "1 1 $1 g.exe s.exe $1.dll 1 2 3"; }
fixture_run() {  # DIR ARGS...: a clean run while the fixture is built
  (cd "$1" && shift && run_tool "$@" >/dev/null 2>&1 </dev/null)
}

declare -A case_args case_store case_ok case_fail
add_case() {  # NAME STORE-SUBDIR OK-LINE FAIL-LINES ARGS...
  local name="$1"
  case_store[$name]="$2" case_ok[$name]="$3" case_fail[$name]="$4"
  shift 4
  case_args[$name]="$*"
}
cases=(add_new add_create delete change add_after_delete merge_file merge_directory merge_early)
# Cases whose calls are too many to sweep all: only the calls that change a file are swept.
declare -A case_changes_only=([merge_early]=1)

make_fixtures() {
  local f="$work/fixtures"
  mkdir -p "$f"/{add_new,add_create,delete,change,add_after_delete,merge_file}
  mkdir -p "$f/merge_directory/data"
  for n in alpha beta; do fixture_run "$f/add_new" ADD $(entry $n); done
  add_case add_new . "Service added sucessfully" "Add unsuccessful." ADD $(entry gamma)
  add_case add_create . "Service added sucessfully" "Add unsuccessful." ADD $(entry gamma)

  for n in alpha beta gamma; do fixture_run "$f/delete" ADD $(entry $n); done
  add_case delete . "Delete successful." "Delete unsuccessful." DEL $(entry beta)

  for n in alpha beta; do fixture_run "$f/change" ADD $(entry $n); done
  add_case change . "Change successful." "Change unsuccessful." \
    CHANGE 1 1 alpha g2.exe s2.exe alpha.dll 4 5 6

  # A deletion leaves a slot that the next open's compaction takes back.
  for n in alpha beta gamma; do fixture_run "$f/add_after_delete" ADD $(entry $n); done
  fixture_run "$f/add_after_delete" DEL $(entry alpha)
  add_case add_after_delete . "Service added sucessfully" "Add unsuccessful." ADD $(entry delta)

  # The source replaces one entry by its name and adds another.
  local src="$work/fixtures/source"
  mkdir -p "$src"
  fixture_run "$src" ADD 1 1 beta g9.exe s9.exe beta.dll 7 8 9
  fixture_run "$src" ADD $(entry epsilon)
  for n in alpha beta; do fixture_run "$f/merge_file" ADD $(entry $n); done
  cp "$src/svcmgr.ini" "$f/merge_file/source.ini"
  add_case merge_file . "" "Bad INI files|Merge unsuccessful." MERGE source.ini
  for n in alpha beta; do fixture_run "$f/merge_directory/data" ADD $(entry $n); done
  cp "$src/svcmgr.ini" "$f/merge_directory/data/source.ini"
  add_case merge_directory data "" "Bad INI files|Merge unsuccessful." MERGE source.ini data

  # A merge of more changes than the program holds in memory (1 MiB): they go to the store
  # before the commit, behind a journal that grows by a part each time. 300 entries, 6,000 in the
  # source, the first 300 of the same names (three compactions on the way).
  mkdir -p "$f/merge_early" "$f/template"
  fixture_run "$f/template" ADD 1 1 svc00000 g.exe s.exe x.dll 1 2 3
  local template
  template="$(cd "$f/template" && run_inspect dump svcmgr.ini | tr -d '\r' | awk 'NR == 2 { print $3 }')"
  dump_of 300 "$template" >"$work/main.dump"
  dump_of 6000 "$template" >"$work/source.dump"
  (cd "$f/merge_early" && run_inspect load "$work/main.dump" svcmgr.ini &&
     run_inspect load "$work/source.dump" source.ini) >/dev/null 2>&1 ||
    { echo "fault_sweep: the large merge's stores could not be made"; return 1; }
  add_case merge_early . "" "Bad INI files|Merge unsuccessful." MERGE source.ini
}

# A dump of N service entries named svc00001... (tarvenix-inspect dump's form), ids 1 to N, each
# the bytes of TEMPLATE (the entry of svc00000, in hex) with its name changed.
dump_of() {  # N TEMPLATE
  awk -v n="$1" -v template="$2" 'BEGIN {
    printf "TARVENIX-DUMP 1 entries-per-block 20 records %d\n", n
    for (c = 32; c < 127; c++) code[sprintf("%c", c)] = sprintf("%02X", c)
    for (i = 1; i <= n; i++) {
      name = sprintf("svc%05d", i); hex = ""
      for (j = 1; j <= length(name); j++) hex = hex code[substr(name, j, 1)]
      # The name field starts at byte 8.
      printf "0x%08X 193 %s%s%s\n", i, substr(template, 1, 16), hex, substr(template, 17 + length(hex))
    }
  }'
}

# What a usage run (no arguments) prints first: it opens the store, recovering and compacting it.
usage_first_line="Wrong number of arguments for TARVENIX"
recover() {  # DIR [ERRORS-FILE]: the next run; true when it printed the usage text
  local out
  out="$(cd "$1" && run_tool </dev/null 2>"${2:-/dev/null}" | tr -d '\r')"
  out="${out%%$'\n'*}"
  [ "$out" = "$usage_first_line" ]
}

# Per case: before (B), before after a next run (RB), after (A), after after a next run (RA).
prepare_case() {  # NAME
  local name="$1" d="$work/ref/$1" sub="${case_store[$1]}"
  mkdir -p "$d"
  cp -a "$work/fixtures/$name" "$d/before"
  cp -a "$d/before" "$d/rb" && recover "$d/rb/$sub" || return 1
  cp -a "$d/before" "$d/after"
  local out
  # shellcheck disable=SC2086
  out="$(cd "$d/after" && run_tool ${case_args[$name]} </dev/null 2>/dev/null | tr -d '\r')"
  [ "$out" = "${case_ok[$name]}" ] || { echo "fault_sweep: $name: clean run printed '$out'"; return 1; }
  cp -a "$d/after" "$d/ra" && recover "$d/ra/$sub" || return 1
  local known
  known="$(record_ids "$d/before/$sub/svcmgr.ini")"
  echo "$known" >"$d/known"
  canon "$d/before/$sub/svcmgr.ini" "$known" >"$d/B"
  canon "$d/rb/$sub/svcmgr.ini" "$known" >"$d/RB"
  canon "$d/ra/$sub/svcmgr.ini" "$known" >"$d/RA"
  if cmp -s "$d/RB" "$d/RA"; then echo "fault_sweep: $name changes nothing"; return 1; fi
  if [ "$name" = add_after_delete ] && cmp -s "$d/B" "$d/RB"; then
    echo "fault_sweep: $name: the fixture needs no compaction"
    return 1
  fi
}

# Which of a trace's calls touch the case's files, as "CALL ORDINAL TARGET RANK": the ordinal
# counts every call of that name in the trace, as strace's when= does. dir: the store's directory.
cat >"$work/calls.awk" <<'EOF'
function ends(s, t) { return length(s) >= length(t) && substr(s, length(s) - length(t) + 1) == t }
{
  line = $0
  sub(/^[0-9]+ +/, "", line)
  call = line; sub(/\(.*/, "", call)
  if (call !~ /^[a-z0-9_]+$/) next
  count[call]++
  args = line; sub(/^[a-z0-9_]+\(/, "", args)
  target = ""
  # A call on a descriptor: the path strace shows for it; else the first name given.
  if (match(args, /^[0-9]+<[^>]*>/)) target = substr(args, RSTART, RLENGTH)
  # A mapping names its file by the descriptor among its arguments.
  else if (call == "mmap" && match(args, /, [0-9]+<[^>]*>/)) target = substr(args, RSTART, RLENGTH)
  else if (match(args, /"[^"]*"/)) target = substr(args, RSTART, RLENGTH)
  kind = ""
  if (target ~ /\.new-[0-9]+-[0-9]+/) kind = (target ~ /-journal/) ? "journal-temp" : "store-temp"
  else if (target ~ /-journal/) kind = "journal"
  else if (target ~ /svcmgr\.ini/) kind = "store"
  else if (target ~ /source\.ini/) kind = "source"
  else if (native && ends(target, "<" dir ">")) kind = "directory"
  else if (native && call == "openat" && line ~ /O_DIRECTORY/) kind = "directory"
  # Publishing under the final name belongs to what is published.
  if (call ~ /^(link|linkat|rename|renameat|renameat2)$/) {
    if (line ~ /-journal"/) kind = "journal"
    else if (line ~ /svcmgr\.ini"/) kind = "store"
  }
  # rank: the how-manieth call of this name on this target it is.
  if (kind != "") print call, count[call], kind, ++rank[call " " kind]
}
EOF
classify() {  # TRACE STORE-DIR
  awk -v dir="$2" -v native="$([ -n "$wine" ] && echo 0 || echo 1)" -f "$work/calls.awk" "$1"
}

# Every run happens in a slot directory, all of one name length and depth: Wine's count of some
# calls follows the length of the working directory's name.
slots="$work/slots"
# Under Wine the program's reads and writes of its files are mixed with a varying number of
# requests to the server and its replies, so calls on the files are counted only among those on
# the store's own names (-P: the store, its journal, the merge's source and its journal). Only
# the journal's calls under its temporary name, which holds the Windows process id, are counted
# among all calls of their name.
path_filter() {  # STORE-DIR
  local name
  for name in svcmgr.ini svcmgr.ini-journal source.ini source.ini-journal; do
    printf -- '-P\n%s\n' "$1/$name"
  done
}
# In each line of the listing, the last field says whether the call is counted among the calls
# on the store's names (P) or among all calls of its name (-).
list_calls() {  # NAME
  local name="$1" d="$work/ref/$1" sub="${case_store[$1]}" slot="$slots/L" dir
  rm -rf "$slot" && cp -a "$d/before" "$slot"
  dir="$(cd "$slot/$sub" && pwd)"
  # shellcheck disable=SC2086
  (cd "$slot" && strace -f -qq -y -o "$d/trace" -e trace="$CALLS" "${launch[@]}" \
     ${case_args[$name]} </dev/null >/dev/null 2>&1)
  if [ -z "$wine" ]; then
    classify "$d/trace" "$dir" | sed 's/$/ -/' >"$d/calls"
  else
    classify "$d/trace" "$dir" | grep -- '-temp ' | sed 's/$/ -/' >"$d/calls"
    rm -rf "$slot" && cp -a "$d/before" "$slot"
    local filter
    mapfile -t filter < <(path_filter "$dir")
    # shellcheck disable=SC2086
    (cd "$slot" && strace -f -qq -y -o "$d/trace-named" "${filter[@]}" -e trace="$CALLS" \
       "${launch[@]}" ${case_args[$name]} </dev/null >/dev/null 2>&1)
    classify "$d/trace-named" "$dir" | grep -v -- '-temp ' | sed 's/$/ P/' >>"$d/calls"
  fi
  [ -s "$d/calls" ] || { echo "fault_sweep: $name: no calls on the store's files traced"; return 1; }
}

# One injected run and its judgement; prints "RESULT KIND|ok CASE CALL FAULT TARGET :: COMMAND".
judge_run() {  # SLOT NAME CALL ORDINAL TARGET RANK COUNTING FAULT
  local r="$slots/$1" name="$2" call="$3" n="$4" target="$5" rank="$6" counting="$7" fault="$8"
  local sub="${case_store[$2]}" d="$work/ref/$2"
  local inject out status command attempt found filter=() rdir
  # The injected call is traced too, to make sure it is the one the listing found. Under Wine
  # the count of calls before one on the journal's temporary name varies a little from run to
  # run, and a loaded machine rarely makes a run go another way; a run that missed its call is
  # tried again, at the ordinal the call had there if it came at all.
  for attempt in 1 2 3 4; do
    if [ "$fault" = KILL ]; then inject="inject=$call:signal=KILL:when=$n"
    else inject="inject=$call:error=$fault:when=$n"; fi
    rm -rf "$r" && cp -a "$d/before" "$r"
    rdir="$(cd "$r/$sub" && pwd)"
    [ "$counting" = P ] && mapfile -t filter < <(path_filter "$rdir")
    # shellcheck disable=SC2086
    out="$(cd "$r" && timeout 60 strace -f -qq -y -o "$r.trace" "${filter[@]}" -e trace="$call" \
             -e "$inject" "${launch[@]}" ${case_args[$name]} </dev/null 2>/dev/null)"
    status=$?
    command="(in a copy of the $name fixture${sub:+, store in $sub}) strace -f -qq -o /dev/null"
    [ "$counting" = P ] && command+=" -P svcmgr.ini -P svcmgr.ini-journal -P source.ini -P source.ini-journal"
    command+=" -e $inject tarvenix${wine:+.exe} ${case_args[$name]}"
    classify "$r.trace" "$rdir" >"$r.calls"
    grep -q "^$call $n $target $rank\$" "$r.calls" && break
    found="$(awk -v c="$call" -v t="$target" -v k="$rank" '$1 == c && $3 == t && $4 == k { print $2 }' "$r.calls")"
    if [ "$attempt" = 4 ]; then
      echo "RESULT missed $name $call $fault $target :: $command"
      return 0
    fi
    [ -z "$found" ] || n="$found"
  done
  out="$(printf '%s' "$out" | tr -d '\r')"

  local known s2 kind="ok" fails="${case_fail[$name]}"
  known="$(cat "$d/known")"
  local s1exact="" bexact rbexact
  [ -f "$r/$sub/svcmgr.ini" ] && s1exact="$(od -An -v -tx1 "$r/$sub/svcmgr.ini")"
  # Why a state is torn, for the report.
  local why=""
  if ! recover "$r/$sub" "$r.recover-errors"; then
    kind="torn" why="the next run printed no usage text: $(tr -d '\r' <"$r.recover-errors" | head -c 200)"
  else
    s2="$(canon "$r/$sub/svcmgr.ini" "$known")"
    local isBefore=0 isAfter=0
    [ "$s2" = "$(cat "$d/RB")" ] && isBefore=1
    [ "$s2" = "$(cat "$d/RA")" ] && isAfter=1
    if [ -f "$r/$sub/source.ini" ] && ! cmp -s "$r/$sub/source.ini" "$d/before/$sub/source.ini"; then
      kind="torn" why="the source changed"
    elif [ $isBefore = 0 ] && [ $isAfter = 0 ]; then
      kind="torn" why="the store is neither as before nor as after, printed '$out', status $status"
    elif [ -n "$out" ] && [ "$out" = "${case_ok[$name]}" ] || { [ -z "$out" ] && [ -z "${case_ok[$name]}" ] && [ $status = 0 ]; }; then
      [ $isAfter = 1 ] || kind="success-but-undone"
    elif [ -n "$out" ] && [[ "|$fails|" == *"|$out|"* ]]; then
      # Failure: the store as before, byte for byte (or as the open's own compaction, or creation
      # of an empty store, left it: every run does that), and so after the next run.
      bexact="$( [ -f "$d/before/$sub/svcmgr.ini" ] && od -An -v -tx1 "$d/before/$sub/svcmgr.ini")"
      rbexact="$(od -An -v -tx1 "$d/rb/$sub/svcmgr.ini")"
      if [ $isBefore = 0 ]; then kind="failure-but-done"
      elif [ "$s1exact" != "$bexact" ] && [ "$s1exact" != "$rbexact" ]; then kind="failure-not-before"
      fi
    elif [ -z "$out" ] && [ $status -eq 137 ]; then
      :  # killed before any line: either state is right
    else
      kind="other"
    fi
  fi
  if [ "$kind" = ok ] &&
     { compgen -G "$r/$sub/*-journal*" >/dev/null || compgen -G "$r/$sub/*.new-*" >/dev/null; }; then
    # A stray file is described by what is left, not by the call it was left at.
    kind="stray" target=""
    local left
    for left in "$r/$sub"/*; do
      case "$left" in
        *-journal.new-*) target+="${target:+,}journal-temp" ;;
        *.new-*) target+="${target:+,}store-temp" ;;
        *-journal) target+="${target:+,}journal" ;;
      esac
    done
  fi
  [ "$kind" = "other" ] && command+="  [printed '$out', status $status]"
  [ "$kind" = "torn" ] && command+="  [$why]"
  echo "RESULT $kind $name $call $fault $target :: $command"
}

mkdir -p "$slots"
make_fixtures || exit 1
for name in "${cases[@]}"; do
  prepare_case "$name" || exit 1
  list_calls "$name" || exit 1
done

# Every call x every fault; $jobs workers, each in a slot of its own, take every $jobs-th run
# (slots are named by one digit).
[ "$jobs" -ge 1 ] && [ "$jobs" -le 9 ] || jobs=4
plan="$work/plan"
: >"$plan"
for name in "${cases[@]}"; do
  while read -r call n target rank counting; do
    if [ -n "${case_changes_only[$name]:-}" ]; then
      case "$call" in read|pread64|openat|close|flock|newfstatat|mmap) continue ;; esac
    fi
    faults=("${ERRORS[@]}" KILL)
    # An injected error replaces the call, so a failed close would leave the descriptor open,
    # and with it the file's lock: no real close does that (the descriptor is gone whatever
    # close returns). A close is only killed at.
    [ "$call" = close ] && faults=(KILL)
    for fault in "${faults[@]}"; do echo "$name $call $n $target $rank $counting $fault" >>"$plan"; done
  done <"$work/ref/$name/calls"
done
results="$work/results"
: >"$results"
for ((worker = 0; worker < jobs; worker++)); do
  sed -n "$((worker + 1))~${jobs}p" "$plan" | while read -r name call n target rank counting fault; do
    # A fault injected at one call leaves the same state every time: a torn state is judged again
    # once, so that what a loaded machine does to one run (a next run that found the store still
    # held by Wine's tidying of the last, say) is told from a state the program left. Both are
    # reported when they differ; only the second counts.
    result="$(judge_run "$worker" "$name" "$call" "$n" "$target" "$rank" "$counting" "$fault")"
    if [[ "$result" == "RESULT torn "* ]]; then
      again="$(judge_run "$worker" "$name" "$call" "$n" "$target" "$rank" "$counting" "$fault")"
      [[ "$again" == "RESULT torn "* ]] || echo "fault_sweep: judged again: $result" >&2
      result="$again"
    fi
    echo "$result"
  done >>"$results" &
done
wait

tried=0 lies=0 torn=0 stray=0 missed=0 bad=0
while read -r _ kind name call fault target _ command; do
  if [ "$kind" = missed ]; then
    # Not judged: the run did not meet the call the listing found there.
    missed=$((missed + 1))
    echo "missed: $name $call $fault $target: $command"
    continue
  fi
  tried=$((tried + 1))
  [ "$kind" = ok ] && continue
  case "$kind" in
    success-but-undone|failure-but-done|failure-not-before|other) lies=$((lies + 1)) ;;
    torn) torn=$((torn + 1)) ;;
    stray) stray=$((stray + 1)) ;;
  esac
  bad=$((bad + 1))
  echo "$kind $name $call $fault $target: $command"
done <"$results"

build="native"
[ -n "$wine" ] && build="windows (Wine)"
echo "fault sweep, $build: $tried runs tried, $lies lies, $torn torn states, $stray stray files;" \
     "$missed runs missed their call"
[ "$tried" -gt 0 ] && [ "$bad" -eq 0 ] && [ "$missed" -eq 0 ]
