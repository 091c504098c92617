#!/usr/bin/env bash
# Runs every benchmark script of this folder against a build folder.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for script in "$here"/*.sh; do
  [[ "$(basename "$script")" == run.sh ]] && continue
  echo "== $(basename "$script" .sh)"
  "$script" "$build"
done
