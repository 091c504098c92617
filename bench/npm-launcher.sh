#!/usr/bin/env bash
# `tavik --version` through the command npm installs (the Node.js launcher of
# the `tavik` package, which runs the platform binary) against the release
# binary run directly. Needs the npm packages of `make release`
# (build-release/npm); says so and ends when they are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
npm_dir=${RELEASE_DIR:-$here/../build-release}/npm
if ! ls "$npm_dir"/tavik-linux-x64-*.tgz >/dev/null 2>&1; then
  echo "npm-launcher: no npm packages in $npm_dir (make release makes them); skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../scripts/lib/quiet-npm.sh
source "$here/../scripts/lib/quiet-npm.sh"
export npm_config_cache=$work/npm-cache
# Both packages from their files, as a global install from a registry lays
# them out (the platform package beside the launcher).
npm install -g --silent --offline --prefix "$work/global" "$npm_dir"/tavik-linux-x64-*.tgz \
  "$(ls "$npm_dir"/tavik-[0-9]*.tgz)" >/dev/null
launcher="$work/global/bin/tavik"
native=$(find "$work/global/lib/node_modules" -path '*linux-x64/bin/tavik' | head -n1)
hyperfine -N --warmup 10 --runs "${RUNS:-100}" --export-json "$work/launcher.json" \
  --command-name "tavik --version (npm launcher)" "$launcher --version" \
  --command-name "tavik --version (native)" "$native --version" >/dev/null
python3 - "$work/launcher.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
for x in r:
    cpu = (x["user"] + x["system"]) * 1000
    print(f"{x['command']:32s} median {x['median']*1000:7.2f} ms  CPU (user+sys, mean) {cpu:7.2f} ms")
print(f"launcher costs {(r[0]['median'] - r[1]['median'])*1000:.1f} ms of wall time per run")
PY
