#!/usr/bin/env bash
# Time of `tavik init` with every answer given as a flag, into a fresh empty
# folder per run, with the package installation left out: a no-op `npm`
# stands first on PATH. Goal: median under 0.3 s (most of it the openssl run
# that makes the localhost certificate).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/runtime" "$work/runs"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
chmod +x "$work/bin/npm"

# No credential store (no session bus), no colour; a new folder each run.
export PATH="$work/bin:$PATH" XDG_RUNTIME_DIR="$work/runtime" NO_COLOR=1
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY TAVIK_USERNAME TAVIK_PASSWORD
init="$build/tavik init bench-plugin --create-dir --name-ja ベンチ --name-en Bench \
--description-ja 説明 --description-en About --framework react --language typescript \
--package-manager npm --desktop --domain bench --username bench-user --password bench-pass"
hyperfine --warmup 3 --runs "${RUNS:-30}" --export-json "$work/init.json" \
  --prepare "rm -rf '$work/runs/bench-plugin'" \
  "cd '$work/runs' && $init >/dev/null" >/dev/null
python3 - "$work/init.json" <<'PY'
import json, sys
x = json.load(open(sys.argv[1]))["results"][0]
print(f"tavik init (no install)  median {x['median']*1000:6.1f} ms  mean {x['mean']*1000:6.1f} ms"
      f"  min {x['min']*1000:6.1f} ms  max {x['max']*1000:6.1f} ms  goal < 300 ms")
PY
