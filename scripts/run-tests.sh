#!/usr/bin/env bash
# Runs every test through CTest on an existing build.
set -euo pipefail
build=${1:-build}
# One npm cache for every generated project in the suite.
export npm_config_cache="${npm_config_cache:-$PWD/$build/npm-cache}"
# shellcheck source=lib/quiet-npm.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/quiet-npm.sh"
status=0
ctest --test-dir "$build" --output-on-failure -j"${TEST_JOBS:-2}" || status=$?
# Tests that skip themselves (the release checks before `make release`) say
# why in their output, which CTest does not show.
grep -h '^skipped: ' "$build"/Testing/Temporary/LastTest*.log 2>/dev/null | sort -u || true
exit $status
