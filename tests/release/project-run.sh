#!/usr/bin/env bash
# A release binary does a user's whole job where it is meant to run: init
# with every flag, build, deploy to the platform stand-in; the package it
# builds is byte-identical to the one the normal build writes from a copy
# of the same project (same keys).
#
#   tests/release/project-run.sh chroot ROOT BINARY NATIVE_BUILD
#       runs BINARY inside the Debian root ROOT (chroot; root only)
#   tests/release/project-run.sh qemu ROOT BINARY NATIVE_BUILD
#       runs BINARY under qemu-aarch64 with the libraries of ROOT
#
# NATIVE_BUILD is the normal build folder (tavik and platform-standin).
set -euo pipefail
mode=$1 root=$(cd "$2" && pwd) binary=$3 native=$(cd "$4" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
user=me password=secret

failures=0
check() { # check NAME EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then echo "ok: $1"; else
    printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# Where the project lives: inside the root for a chroot, so that the same
# folder has one path for the tool ($inside) and another for this script.
case $mode in
  chroot)
    # /proc as in any container (files are written through /proc/self/fd).
    if ! mountpoint -q "$root/proc"; then
      mount -t proc proc "$root/proc"
      mounted_proc=$root/proc
    fi
    area=$(mktemp -d "$root/tmp/tavik-release-XXXXXX")
    inside=${area#"$root"}
    tool_bin=$area/bin
    ;;
  qemu)
    area=$(mktemp -d)
    inside=$area
    tool_bin=$area/bin
    ;;
  *) echo "usage: $0 chroot|qemu ROOT BINARY NATIVE_BUILD" >&2; exit 2 ;;
esac
standin_pid=""
cleanup() {
  local status=$?
  if [[ -n $standin_pid ]]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  if [[ -n ${mounted_proc:-} ]]; then umount "$mounted_proc" || true; fi
  rm -rf "$area"
  exit "$status"
}
trap cleanup EXIT
mkdir -p "$tool_bin" "$area/host"
install -m 0755 "$binary" "$tool_bin/tavik"
install -m 0755 "$here/fake-npx" "$tool_bin/npx"
printf '#!/bin/sh\nexit 0\n' >"$tool_bin/npm" && chmod +x "$tool_bin/npm"

# The stand-in of the platform, on this machine (same network for the root).
"$native/platform-standin" --port 0 --user "$user:$password" --state-dir "$area/host/standin" \
  --ready-file "$area/host/standin.json" >"$area/host/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 200); do [[ -f $area/host/standin.json ]] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$area/host/standin.json")
ca=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["caFile"])' "$area/host/standin.json")
cp "$ca" "$area/ca.pem"

# tavik [ENV=VALUE...] -- ARGS: the tool under test in the project area, with
# a clean environment (no credential store, no colour).
tavik() {
  local -a envs=()
  while [[ $1 != -- ]]; do envs+=("$1"); shift; done
  shift
  local -a base=(PATH="$inside/bin:/usr/bin:/bin" HOME="$inside/home" XDG_RUNTIME_DIR="$inside/home"
    NO_COLOR=1 LANG=C.UTF-8 SSL_CERT_FILE="$inside/ca.pem")
  mkdir -p "$area/home"
  case $mode in
    chroot) chroot "$root" /usr/bin/env -i "${base[@]}" "${envs[@]}" /bin/sh -c 'cd "$0" && exec tavik "$@"' \
      "$inside/$workdir" "$@" ;;
    qemu) (cd "$area/$workdir" && env -i "${base[@]}" "${envs[@]}" qemu-aarch64 -L "$root" "$inside/bin/tavik" "$@") ;;
  esac
}

workdir=.
tavik -- init sample-plugin --create-dir --name-ja サンプル --name-en Sample --description-ja 説明 \
  --description-en About --framework react --language typescript --package-manager npm --desktop \
  --domain "localhost:$port" --username "$user" --password "$password" >"$area/host/init.out" 2>&1 &&
  status=0 || status=$?
check "init with every flag: exit status" 0 "$status"
((status == 0)) || cat "$area/host/init.out"
check "init wrote the project settings" yes "$([[ -s $area/sample-plugin/.tavik/config.json ]] && echo yes || echo no)"

# A production environment on the stand-in, as `tavik config` would add it.
python3 - "$area/sample-plugin/.tavik/config.json" "$port" <<'PY'
import json, sys
path, port = sys.argv[1:]
cfg = json.load(open(path))
cfg.setdefault("nimbase", {})["prod"] = [{"name": "production", "domain": f"localhost:{port}", "auth": {}}]
open(path, "w").write(json.dumps(cfg, indent=2, ensure_ascii=False))
PY
# The same project for the normal build, before either builds.
cp -a "$area/sample-plugin" "$area/host/native-project"

workdir=sample-plugin
tavik -- build --mode prod --skip-version >"$area/host/build.out" 2>&1 && status=0 || status=$?
check "build: exit status" 0 "$status"
((status == 0)) || cat "$area/host/build.out"
(cd "$area/host/native-project" && env -i PATH="$tool_bin:/usr/bin:/bin" HOME="$area/home" NO_COLOR=1 \
  "$native/tavik" build --mode prod --skip-version >"$area/host/native-build.out" 2>&1) || cat "$area/host/native-build.out"
release_zip=$(cd "$area/sample-plugin" && ls dist/*.zip 2>/dev/null | head -n1)
native_zip=$(cd "$area/host/native-project" && ls dist/*.zip 2>/dev/null | head -n1)
check "package file name, release vs normal build" "$native_zip" "$release_zip"
if [[ -n $release_zip && -n $native_zip ]] && cmp -s "$area/sample-plugin/$release_zip" "$area/host/native-project/$native_zip"; then
  check "package bytes, release vs normal build" identical identical
else
  check "package bytes, release vs normal build" identical different
fi

tavik TAVIK_PROD_PRODUCTION_USERNAME="$user" TAVIK_PROD_PRODUCTION_PASSWORD="$password" -- deploy --force \
  >"$area/host/deploy.out" 2>&1 && status=0 || status=$?
check "deploy --force to the stand-in: exit status" 0 "$status"
((status == 0)) || cat "$area/host/deploy.out"
prod_id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pluginIds"]["prod"])' \
  "$area/sample-plugin/.tavik/managed/loader.meta.json")
installed=$(python3 - "$port" "$area/ca.pem" "$prod_id" <<'PY'
import json, ssl, sys, urllib.request
port, ca, prod_id = sys.argv[1:]
ctx = ssl.create_default_context(cafile=ca)
with urllib.request.urlopen(f"https://localhost:{port}/standin/plugins.json", context=ctx) as r:
    plugins = json.load(r)["plugins"]
print("installed" if any(p.get("pluginId") == prod_id for p in plugins) else "missing")
PY
)
check "the stand-in has the plug-in installed" installed "$installed"

((failures == 0)) && echo "$mode run: all checks passed" || echo "$mode run: $failures checks failed"
exit $((failures > 0))
