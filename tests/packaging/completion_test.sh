#!/usr/bin/env bash
# The bash completions as installed: each line of cases below is the words typed so far (the last
# one being completed) and the candidates the completion must offer, in a folder with a store, a
# text file and a directory. Exits non-zero after listing every case that failed.
set -u
completions="$1"
scratch="$2"
rm -rf "$scratch" && mkdir -p "$scratch/data" && cd "$scratch" || exit 1
touch svcmgr.ini notes.txt
# shellcheck source=/dev/null
source "$completions/tarvenix" && source "$completions/tarvenix-inspect" || exit 1

failed=0
check() {
  local expected="$1" function="$2"
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function" 2>/dev/null
  local got
  got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
  got="${got% }"
  if [ "$got" != "$expected" ]; then
    echo "FAILED: '$*': got '$got', expected '$expected'"
    failed=1
  fi
}

check "--help --version check diff dump help list load merge-preview recover stat" \
  _tarvenix_inspect tarvenix-inspect ""
check "merge-preview" _tarvenix_inspect tarvenix-inspect me
check "json table tsv" _tarvenix_inspect tarvenix-inspect list --format ""
check "table tsv" _tarvenix_inspect tarvenix-inspect diff --format = t
check "--format" _tarvenix_inspect tarvenix-inspect merge-preview --f
check "" _tarvenix_inspect tarvenix-inspect check --f
check "data notes.txt svcmgr.ini" _tarvenix_inspect tarvenix-inspect list --format tsv ""
check "" _tarvenix_inspect tarvenix-inspect list svcmgr.ini ""
check "data" _tarvenix_inspect tarvenix-inspect merge-preview notes.txt ""
check "data notes.txt svcmgr.ini" _tarvenix_inspect tarvenix-inspect diff svcmgr.ini ""
check "" _tarvenix_inspect tarvenix-inspect diff svcmgr.ini notes.txt ""
check "data notes.txt svcmgr.ini" _tarvenix_inspect tarvenix-inspect recover svcmgr.ini ""
check "" _tarvenix_inspect tarvenix-inspect recover svcmgr.ini new.ini ""
check "ADD CHANGE DEL MERGE" _tarvenix tarvenix ""
# The tool takes its command words in any letter case: so does their completion.
check "ADD" _tarvenix tarvenix ad
check "ADD" _tarvenix tarvenix aD
check "CHANGE" _tarvenix tarvenix Ch
check "DEL" _tarvenix tarvenix DEL
check "MERGE" _tarvenix tarvenix merg
check "" _tarvenix tarvenix delete
check "" _tarvenix tarvenix x
check "notes.txt" _tarvenix tarvenix merge n
check "data" _tarvenix tarvenix MERGE notes.txt ""
check "" _tarvenix tarvenix ADD ""
exit "$failed"
