#!/usr/bin/env zsh
# The zsh completions as installed, driven through a real interactive zsh on a pseudo-terminal:
# each case below is a command line typed and then a TAB; the line that TAB leaves must be the
# one given (a single candidate is put in whole, none leaves the line as it was), in a folder
# with a store, a text file and a directory. Exits non-zero after listing every case that failed.
# Run with: zsh zsh_completion_test.zsh COMPLETIONS_DIR SCRATCH
emulate -L zsh
zmodload zsh/zpty || exit 1
completions=$1
scratch=$2
rm -rf $scratch && mkdir -p $scratch/data && cd $scratch || exit 1
touch svcmgr.ini notes.txt

# Typed, then the line TAB must leave. The tool takes its command words in any letter case.
cases=(
  'tarvenix ad'                                 'tarvenix ADD '
  'tarvenix Ch'                                 'tarvenix CHANGE '
  'tarvenix me'                                 'tarvenix MERGE '
  'tarvenix x'                                  'tarvenix x'
  'tarvenix merge no'                           'tarvenix merge notes.txt '
  'tarvenix MERGE notes.txt '                   'tarvenix MERGE notes.txt data/'
  'tarvenix ADD no'                             'tarvenix ADD no'
  'tarvenix-inspect me'                         'tarvenix-inspect merge-preview '
  'tarvenix-inspect list --f'                   'tarvenix-inspect list --format '
  'tarvenix-inspect list --format j'            'tarvenix-inspect list --format json '
  'tarvenix-inspect diff --format=ts'           'tarvenix-inspect diff --format=tsv '
  'tarvenix-inspect check --f'                  'tarvenix-inspect check --f'
  'tarvenix-inspect check no'                   'tarvenix-inspect check notes.txt '
  'tarvenix-inspect merge-preview notes.txt '   'tarvenix-inspect merge-preview notes.txt data/'
  'tarvenix-inspect list svcmgr.ini no'         'tarvenix-inspect list svcmgr.ini no'
  'tarvenix-inspect diff --format tsv a.ini no'
  'tarvenix-inspect diff --format tsv a.ini notes.txt '
)

# An interactive zsh of no user configuration, with the completions on its fpath; Ctrl-T writes
# the line as it stands to a file and empties it, and the last command says that all is done.
lines=$scratch/lines
zpty session env -i HOME=$scratch TERM=vt100 PATH=$PATH zsh -f -i || exit 1
zpty -w session "fpath=(${(q)completions} \$fpath); autoload -Uz compinit"
zpty -w session "compinit -u -d ${(q)scratch}/zcompdump"
zpty -w session "unsetopt beep; zstyle ':completion:*' list-prompt ''; LISTMAX=1000"
zpty -w session "write-line() { print -r -- \"<\$BUFFER>\" >> ${(q)lines}; BUFFER= }"
zpty -w session "zle -N write-line; bindkey '^T' write-line"
for typed expected in $cases; do
  zpty -n -w session "$typed"$'\t\x14'
done
zpty -w session "print done > ${(q)scratch}/done; exit"
# Read the session's output until it ends, so that it never waits on a full terminal.
while zpty -r session chunk; do :; done
zpty -d session

failed=0
got=("${(@f)$(<$lines)}")
if [[ ! -e $scratch/done ]]; then
  print "FAILED: the zsh session did not finish"
  failed=1
fi
integer i=1
for typed expected in $cases; do
  if [[ $got[i] != "<$expected>" ]]; then
    print -r -- "FAILED: '$typed' + TAB: got '${got[i]}', expected '<$expected>'"
    failed=1
  fi
  (( i++ ))
done
exit $failed
