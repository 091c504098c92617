#!/usr/bin/env bash
# Every check of the release builds (make release-test), none skipped.
#   tests/release/run-all.sh [NATIVE_BUILD]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
native=${1:-build}
failed=()
for check in linkage-x64 linkage-arm64 minimal-root-x64 qemu-arm64 ca-bundles npm-registry; do
  echo "== $check"
  "$here/checks.sh" "$check" --require "$native" || failed+=("$check")
done
if ((${#failed[@]})); then
  echo "release checks failed: ${failed[*]}"
  exit 1
fi
echo "release checks: all passed"
