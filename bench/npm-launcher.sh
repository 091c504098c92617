#!/usr/bin/env bash
# `tavik --version` through the command each way of installing the npm
# packages gives, side by side in one hyperfine run with the release binary
# run directly: npm in a project (node_modules/.bin/tavik) and globally (both
# start the binary itself once the install script has put it in place),
# npm with --ignore-scripts and pnpm (whose default runs no install script):
# both through the Node.js launcher. Needs the npm packages of `make release`
# (build-release/npm) and pnpm (PNPM, else on PATH, else the one of
# `make release-test`; that row is left out without it). Says so and ends
# when the packages are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${RELEASE_DIR:-$here/../build-release}
npm_dir=$out/npm
if ! ls "$npm_dir"/tavik-linux-x64-*.tgz >/dev/null 2>&1; then
  echo "npm-launcher: no npm packages in $npm_dir (make release makes them); skipped"
  exit 0
fi
pnpm=${PNPM:-$(command -v pnpm || echo "${TAVIK_DEPS_CACHE:-$out/cache}/pnpm/node_modules/.bin/pnpm")}
[[ -x $pnpm ]] || { echo "npm-launcher: no pnpm ($pnpm): its row is left out"; pnpm=""; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../scripts/lib/quiet-npm.sh
source "$here/../scripts/lib/quiet-npm.sh"
export npm_config_cache=$work/npm-cache
native_tgz=$(ls "$npm_dir"/tavik-linux-x64-*.tgz)
launcher_tgz=$(ls "$npm_dir"/tavik-[0-9]*.tgz)

# Both packages from their files, as an install from a registry lays them
# out (the platform package beside the launcher).
project() { mkdir -p "$work/$1" && cd "$work/$1" && npm init -y >/dev/null; }
(project local && npm install --silent --offline "$native_tgz" "$launcher_tgz" >/dev/null)
(project ignore-scripts && npm install --silent --offline --ignore-scripts "$native_tgz" "$launcher_tgz" >/dev/null)
npm install -g --silent --offline --prefix "$work/global" "$native_tgz" "$launcher_tgz" >/dev/null
if [[ -n $pnpm ]]; then
  # The platform package from its file, the other platforms' left out.
  mkdir -p "$work/pnpm" && cat >"$work/pnpm/package.json" <<JSON
{"name": "bench", "version": "1.0.0", "pnpm": {"overrides": {
  "@tavik/linux-x64": "file:$native_tgz", "@tavik/linux-arm64": "-", "@tavik/win32-x64": "-"}}}
JSON
  (cd "$work/pnpm" && "$pnpm" add --offline --store-dir "$work/pnpm-store" "file:$launcher_tgz" >/dev/null 2>&1)
fi

mkdir -p "$work/binary" && tar -xzf "$native_tgz" -C "$work/binary"
commands=(
  --command-name "binary alone" "$work/binary/package/bin/tavik --version"
  --command-name "npm, project (.bin/tavik)" "$work/local/node_modules/.bin/tavik --version"
  --command-name "npm -g" "$work/global/bin/tavik --version"
  --command-name "npm --ignore-scripts" "$work/ignore-scripts/node_modules/.bin/tavik --version"
)
[[ -z $pnpm ]] || commands+=(--command-name "pnpm (.bin/tavik)" "$work/pnpm/node_modules/.bin/tavik --version")
hyperfine -N --warmup 10 --runs "${RUNS:-100}" --export-json "$work/launcher.json" "${commands[@]}" >/dev/null
python3 - "$work/launcher.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[0]["median"]
print(f"{'tavik --version':28s} {'median':>10s} {'CPU (mean)':>11s} {'× binary':>9s}")
for x in r:
    cpu = (x["user"] + x["system"]) * 1000
    print(f"{x['command']:28s} {x['median']*1000:7.2f} ms {cpu:8.2f} ms {x['median']/base:8.2f}×")
for x in r[1:3]:
    ratio = x["median"] / base
    print(f"goal {x['command']}: at most 1.5× the binary alone: {'met' if ratio <= 1.5 else 'NOT met'} ({ratio:.2f}×)")
PY
