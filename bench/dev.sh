#!/usr/bin/env bash
# Live development figures of `tavik dev` in a React/TypeScript project made
# by `tavik init`, against the platform stand-in, with headless Chromium:
#  - settings-page redeploy: from writing src/config/index.html to the
#    watcher's finish line (goal: under 700 ms; 600 ms of it are fixed pauses);
#  - hot update: from saving src/main/App.tsx to the new text in the open
#    record page of the stand-in, through `tavik dev` (one-script reload) and
#    through `tavik dev --hmr` (the component swapped in place; goal: at most
#    twice the bare page), beside the same edit in a bare Vite page (React
#    plug-in, no tavik) served by the same Vite.
# Needs port 3000 free, node, npm (the registry or a filled npm cache), chromium.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() {
  [[ -n "${standin_pid:-}" ]] && kill "$standin_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../scripts/lib/quiet-npm.sh
source "$here/../scripts/lib/quiet-npm.sh"
export NO_COLOR=1
unset DBUS_SESSION_BUS_ADDRESS TAVIK_USERNAME TAVIK_PASSWORD
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$work/runtime" "$work/bin"

"$build/platform-standin" --port 0 --user bench:secret --state-dir "$work/standin" \
  --ready-file "$work/standin.json" 2>"$work/standin.log" &
standin_pid=$!
for _ in $(seq 100); do [[ -f "$work/standin.json" ]] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$work/standin.json")
export SSL_CERT_FILE="$work/standin/ca.pem"

(cd "$work" && "$build/tavik" init bench-plugin --create-dir --name-ja ベンチ --name-en Bench \
  --description-ja 説明 --description-en About --framework react --language typescript \
  --package-manager npm --desktop --domain "localhost:$port" --username bench --password secret >/dev/null)
printf 'TAVIK_USERNAME=bench\nTAVIK_PASSWORD=secret\n' >"$work/bench-plugin/.env"
# The browser opener is not part of the figures.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

node "$here/dev.cjs" "$build/tavik" "$work/bench-plugin" "$port" "$here/../tests/support/live_browser.cjs" \
  "${RUNS:-10}"
