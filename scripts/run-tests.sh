#!/usr/bin/env bash
# Runs every test through CTest on an existing build.
set -euo pipefail
build=${1:-build}
# One npm cache for every generated project in the suite.
export npm_config_cache="${npm_config_cache:-$PWD/$build/npm-cache}"
export npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
ctest --test-dir "$build" --output-on-failure -j"${TEST_JOBS:-2}"
