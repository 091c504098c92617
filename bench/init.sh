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
# The same run with the certificate files already in place (init keeps
# them), which leaves out the openssl run: tavik's own share.
mkdir -p "$work/certs"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
  -keyout "$work/certs/localhost-key.pem" -out "$work/certs/localhost.pem" 2>/dev/null
hyperfine --warmup 3 --runs "${RUNS:-30}" --export-json "$work/init.json" \
  --prepare "rm -rf '$work/runs/bench-plugin'" \
  --command-name "tavik init (no install)" "cd '$work/runs' && $init >/dev/null" \
  --prepare "rm -rf '$work/runs/bench-plugin' && mkdir -p '$work/runs/bench-plugin/.tavik' && cp -r '$work/certs' '$work/runs/bench-plugin/.tavik/certs'" \
  --command-name "  same, certificates present" "cd '$work/runs' && $init >/dev/null" \
  --prepare "true" \
  --command-name "openssl req alone" \
  "openssl req -x509 -newkey rsa:2048 -nodes -days 365 -subj /CN=localhost -keyout $work/k.pem -out $work/c.pem" \
  >/dev/null
python3 - "$work/init.json" <<'PY'
import json, sys
for x in json.load(open(sys.argv[1]))["results"]:
    print(f"{x['command']:30s} median {x['median']*1000:6.1f} ms  mean {x['mean']*1000:6.1f} ms"
          f"  min {x['min']*1000:6.1f} ms  max {x['max']*1000:6.1f} ms")
print("goal: tavik init (no install) under 300 ms")
PY
