#!/usr/bin/env bash
# make demo: the whole job on a sample project against the bundled stand-in of
# the platform. Creates a React + TypeScript plug-in with `tavik init`, builds
# a signed production package, deploys it with `tavik deploy --force`, and
# shows what the platform now has installed. Exits 0 only when the plug-in is
# installed.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
tavik="$build/tavik"
standin="$build/platform-standin"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavik-demo-XXXXXX")
standin_pid=""

bold=$'\e[1m' dim=$'\e[2m' green=$'\e[32m' cyan=$'\e[36m' reset=$'\e[0m'
if [[ ! -t 1 || -n "${NO_COLOR:-}" ]]; then bold="" dim="" green="" cyan="" reset=""; fi

step() { printf '\n%s==> %s%s\n' "$bold$cyan" "$1" "$reset"; }
note() { printf '%s    %s%s\n' "$dim" "$1" "$reset"; }

cleanup() {
  if [[ -n "$standin_pid" ]]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

json() {  # json FILE EXPRESSION: prints a value read from a JSON file
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2], {"d": d}))' "$1" "$2"
}

printf '%stavik demo%s: from an empty folder to a plug-in installed on a (local) nimbase platform\n' "$bold" "$reset"
note "work folder: $work"

step "Starting the platform stand-in on loopback"
user=demo
password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
"$standin" --port 0 --user "$user:$password" --state-dir "$work/standin" \
  --ready-file "$work/standin.json" >"$work/standin.out" 2>"$work/standin.log" &
standin_pid=$!
for _ in $(seq 1 100); do
  [[ -f "$work/standin.json" ]] && break
  kill -0 "$standin_pid" 2>/dev/null || { cat "$work/standin.log" >&2; exit 1; }
  sleep 0.1
done
[[ -f "$work/standin.json" ]] || { echo "the stand-in did not start" >&2; exit 1; }
port=$(json "$work/standin.json" 'd["port"]')
ca=$(json "$work/standin.json" 'd["caFile"]')
note "https://localhost:$port (its CA is trusted through SSL_CERT_FILE)"

step "tavik init: a React + TypeScript project, all answers as flags"
mkdir -p "$work/projects"
cd "$work/projects"
# No credential store on a fresh machine: the development password comes
# from .env, as it would in CI.
printf 'TAVIK_USERNAME=%s\nTAVIK_PASSWORD=%s\n' "$user" "$password" >.env
"$tavik" init demo-plugin --create-dir \
  --name-ja "デモプラグイン" --name-en "Demo Plugin" \
  --description-ja "tavik のデモ" --description-en "A tavik demo" \
  --framework react --language typescript --package-manager npm --desktop \
  --domain "localhost:$port"
project="$work/projects/demo-plugin"
cd "$project"

step "Adding the production environment"
# Name and domain in the settings; the credentials come from the environment
# at deploy time, as on a CI machine without a credential store.
python3 - "$port" <<'PY'
import json, sys
port = sys.argv[1]
path = ".tavik/config.json"
cfg = json.load(open(path))
cfg.setdefault("nimbase", {})["prod"] = [
    {"name": "production", "domain": f"localhost:{port}", "auth": {}}]
open(path, "w").write(json.dumps(cfg, indent=2, ensure_ascii=False))
PY
note "production -> localhost:$port"

step "tavik build: a signed production package"
"$tavik" build --mode prod --skip-version

step "tavik deploy --force: upload and import on every production environment"
note "credentials from TAVIK_PROD_PRODUCTION_USERNAME and TAVIK_PROD_PRODUCTION_PASSWORD"
SSL_CERT_FILE="$ca" TAVIK_PROD_PRODUCTION_USERNAME="$user" TAVIK_PROD_PRODUCTION_PASSWORD="$password" \
  "$tavik" deploy --force

step "What the platform has installed"
prod_id=$(json .tavik/managed/loader.meta.json 'd["pluginIds"]["prod"]')
package=$(ls -t dist/*.zip | head -n 1)
python3 - "$port" "$ca" "$prod_id" "$project/$package" <<'PY'
import json, ssl, sys, urllib.request
port, ca, prod_id, package = sys.argv[1:]
ctx = ssl.create_default_context(cafile=ca)
with urllib.request.urlopen(f"https://localhost:{port}/standin/plugins.json", context=ctx) as r:
    plugins = json.load(r)["plugins"]
print(f"    plug-in ID : {prod_id}")
print(f"    package    : {package}")
print("    installed  :")
for p in plugins:
    m = p.get("manifest", {})
    name = m.get("name", {}).get("en", "?")
    print(f"      - {p['pluginId']}  {name} v{m.get('version', '?')}  (import #{p['version']}, {len(p.get('files', []))} files)")
if not any(p["pluginId"] == prod_id for p in plugins):
    print("the plug-in is not installed", file=sys.stderr)
    sys.exit(1)
PY

printf '\n%s✓ Demo complete:%s the plug-in is installed on the stand-in platform.\n' "$bold$green" "$reset"
