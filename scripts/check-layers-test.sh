#!/usr/bin/env bash
# Plants one fault at a time into a copy of src/ and expects
# scripts/check-layers.sh to refuse it with its message; the copy without a
# fault must pass. `make check` runs it after the check itself.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp scripts/check-layers.sh "$work/scripts/"

# file in src/ | line planted at its top | part of the expected message
cases=(
  'formats/utf8.cpp|#include "project/paths.hpp"|src/formats/ may include only: sys'
  'sys/files/files.cpp|#include "formats/utf8.hpp"|src/sys/ may include only: nothing else'
  'formats/zip_records.cpp|#include <unistd.h>|operating-system header, call or choice'
  'formats/json_reader.cpp|  if (::stat(path, &st) != 0) return;|operating-system header, call or choice'
  'plugin/packager.cpp|#include <windows.h>|operating-system header, call or choice'
  'plugin/packager.cpp|#include <malloc.h>|operating-system header, call or choice'
  'project/paths.hpp|#include <io.h>|operating-system header, call or choice'
  'dev/browser.cpp|#if defined(_WIN32)|operating-system header, call or choice'
  'dev/browser.cpp|#ifdef __APPLE__|operating-system header, call or choice'
  'ui/console.cpp|#  elif defined(__GLIBC__) \&\& 1|operating-system header, call or choice'
  'plugin/packager.cpp|#include "sys/process/process_guard_internal.hpp"|only src/sys/ includes sys/process/process_guard_internal.hpp'
  'commands/dev.cpp|#include "sys/host/windows_support_internal.hpp"|only src/sys/ includes sys/host/windows_support_internal.hpp'
)

fresh_copy() {
  rm -rf "$work/src"
  cp -r src "$work/src"
}

status=0
fresh_copy
if ! "$work/scripts/check-layers.sh" 2>"$work/out"; then
  echo "check-layers-test: the unchanged sources fail:" >&2
  cat "$work/out" >&2
  exit 1
fi
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  fresh_copy
  sed -i "1i\\$line" "$work/src/$file"
  if "$work/scripts/check-layers.sh" 2>"$work/out"; then
    echo "check-layers-test: src/$file with '$line' passes" >&2
    status=1
  elif ! grep -qF -- "$expected" "$work/out"; then
    echo "check-layers-test: src/$file with '$line' fails without '$expected':" >&2
    cat "$work/out" >&2
    status=1
  fi
done
exit $status
