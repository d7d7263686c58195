#!/usr/bin/env bash
# The release packages are reproducible: package.sh run twice on these sources, the second time
# in another build directory (deeper, of another length, and on another file system where
# /dev/shm is a tmpfs apart from the scratch folder's), under another umask and time zone and
# with the clock 400 days on (faketime), gives the .deb, the .tar.gz and the ZIP byte for byte
# the same. The first run leaves SOURCE_DATE_EPOCH unset, so that package.sh takes it from the
# commit; the second sets it to the commit's date itself. Prints the packages that differ and
# what differs in them, and exits non-zero; skipped where git, the Windows compiler or faketime
# is missing.
# Run with: reproducible_packages_test.sh SOURCE_DIR SCRATCH
set -u
source_dir="$1"
scratch="$2"

for needed in git x86_64-w64-mingw32-g++-posix faketime; do
  if ! command -v "$needed" >/dev/null; then
    echo "$needed is not installed: reproducibility not checked (skipped)"
    exit 0
  fi
done
if ! commit_date="$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null)"; then
  echo "$source_dir is no git checkout: reproducibility not checked (skipped)"
  exit 0
fi

rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
first="$scratch/first"
second="$scratch/second/in/another/folder"
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ] &&
  [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$scratch")" ]; then
  other_file_system="$(mktemp -d /dev/shm/tarvenix-reproducible.XXXXXX)" || exit 1
  trap 'rm -rf "$other_file_system"' EXIT
  second="$other_file_system/in/another/folder"
fi
echo "second build in $second"

(umask 022 && env -u SOURCE_DATE_EPOCH "$source_dir/package.sh" "$first") \
  >"$scratch/first.log" 2>&1 ||
  { cat "$scratch/first.log"; echo "FAILED: the first package.sh run"; exit 1; }
(umask 077 && SOURCE_DATE_EPOCH="$commit_date" TZ=XST-9 faketime -f +400d \
  "$source_dir/package.sh" "$second") \
  >"$scratch/second.log" 2>&1 ||
  { cat "$scratch/second.log"; echo "FAILED: the second package.sh run"; exit 1; }

failed=0
count=0
for package in "$first"/packages/*; do
  name="$(basename "$package")"
  count=$((count + 1))
  if [ ! -f "$second/packages/$name" ]; then
    echo "FAILED: the second run made no $name"
    failed=1
  elif ! cmp "$package" "$second/packages/$name"; then
    echo "FAILED: $name differs between the two runs; its members:"
    case "$name" in
      *.deb) diff <(dpkg-deb -c "$package") <(dpkg-deb -c "$second/packages/$name") ;;
      *.tar.gz) diff <(tar tvzf "$package") <(tar tvzf "$second/packages/$name") ;;
      *.zip) diff <(unzip -Zv "$package") <(unzip -Zv "$second/packages/$name") ;;
    esac
    failed=1
  fi
done
if [ "$count" -ne 3 ]; then
  echo "FAILED: the first run made $count packages, not 3 (.deb, .tar.gz, ZIP)"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "3 packages, bit-identical across two runs"
exit "$failed"
