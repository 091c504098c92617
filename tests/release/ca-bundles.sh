#!/usr/bin/env bash
# HTTPS trusts the certificate authorities where each Linux distribution
# keeps them, with no SSL_CERT_FILE: for each layout, a private mount
# namespace sees a copy of /etc whose only trusted authority is the platform
# stand-in's, in that one place, and `tavik deploy --force` to the stand-in
# must succeed. With no authority anywhere, it must fail naming
# SSL_CERT_FILE. Root only (mount namespaces).
#
#   tests/release/ca-bundles.sh NATIVE_BUILD [BINARY...]
#
# Checks NATIVE_BUILD/tavik (the normal build) and each BINARY (release
# binaries for this machine); NATIVE_BUILD also gives platform-standin.
set -euo pipefail

# Inside the namespace: /etc becomes a copy whose CA files and folders are
# only LAYOUT's; then the command runs.
if [[ ${1:-} == --inside ]]; then
  layout=$2 ca=$3 copy=$4
  shift 4
  mount --make-rprivate /
  rm -rf "$copy" && cp -a /etc "$copy"
  rm -rf "$copy/ssl/certs" "$copy/ssl/cert.pem" "$copy/ssl/ca-bundle.pem" "$copy/pki"
  case $layout in
    none) ;;
    */) mkdir -p "$copy/${layout#/etc/}" && cp "$ca" "$copy/${layout#/etc/}standin.pem" &&
      openssl rehash "$copy/${layout#/etc/}" ;;
    *) mkdir -p "$(dirname "$copy/${layout#/etc/}")" && cp "$ca" "$copy/${layout#/etc/}" ;;
  esac
  mount --bind "$copy" /etc
  exec "$@"
fi

native=$(cd "$1" && pwd)
shift
binaries=("$native/tavik" "$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
self=$here/$(basename "${BASH_SOURCE[0]}")
user=me password=secret

[[ $(id -u) == 0 ]] || { echo "ca-bundles: needs root (mount namespaces)" >&2; exit 77; }
area=$(mktemp -d)
standin_pid=""
cleanup() {
  local status=$?
  if [[ -n $standin_pid ]]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$area"
  exit "$status"
}
trap cleanup EXIT
failures=0
check() { # check NAME EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then echo "ok: $1"; else
    printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

mkdir -p "$area/bin" "$area/home"
install -m 0755 "$here/fake-npx" "$area/bin/npx"
printf '#!/bin/sh\nexit 0\n' >"$area/bin/npm" && chmod +x "$area/bin/npm"
"$native/platform-standin" --port 0 --user "$user:$password" --state-dir "$area/standin" \
  --ready-file "$area/standin.json" >"$area/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 200); do [[ -f $area/standin.json ]] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$area/standin.json")
cp "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["caFile"])' "$area/standin.json")" "$area/ca.pem"

# A built project with a production environment on the stand-in.
run() { # run DIR COMMAND...: a clean environment, no SSL_CERT_FILE or SSL_CERT_DIR
  local dir=$1
  shift
  (cd "$dir" && env -i PATH="$area/bin:/usr/bin:/bin" HOME="$area/home" XDG_RUNTIME_DIR="$area/home" \
    NO_COLOR=1 LANG=C.UTF-8 TAVIK_PROD_PRODUCTION_USERNAME="$user" TAVIK_PROD_PRODUCTION_PASSWORD="$password" "$@")
}
run "$area" "$native/tavik" init sample-plugin --create-dir --name-ja サンプル --name-en Sample \
  --description-ja 説明 --description-en About --framework react --language typescript --package-manager npm \
  --desktop --domain "localhost:$port" --username "$user" --password "$password" >"$area/init.out" 2>&1 ||
  { cat "$area/init.out"; exit 1; }
python3 - "$area/sample-plugin/.tavik/config.json" "$port" <<'PY'
import json, sys
path, port = sys.argv[1:]
cfg = json.load(open(path))
cfg.setdefault("nimbase", {})["prod"] = [{"name": "production", "domain": f"localhost:{port}", "auth": {}}]
open(path, "w").write(json.dumps(cfg, indent=2, ensure_ascii=False))
PY
run "$area/sample-plugin" "$native/tavik" build --mode prod --skip-version >"$area/build.out" 2>&1 ||
  { cat "$area/build.out"; exit 1; }

# LAYOUT: the one file (or, ending in /, the one folder of hashed
# certificates) that holds the stand-in's authority.
for binary in "${binaries[@]}"; do
  while read -r layout; do
    run "$area/sample-plugin" unshare -m "$self" --inside "$layout" "$area/ca.pem" "$area/etc" \
      "$binary" deploy --force >"$area/deploy.out" 2>&1 && status=0 || status=$?
    if [[ $layout == none ]]; then
      check "$binary, no authority anywhere: deploy fails" 1 "$status"
      check "$binary, no authority anywhere: the error names SSL_CERT_FILE" yes \
        "$(grep -q SSL_CERT_FILE "$area/deploy.out" && echo yes || echo no)"
      grep -m1 SSL_CERT_FILE "$area/deploy.out" | sed 's/^/  /' || cat "$area/deploy.out"
    else
      check "$binary, the authority in $layout only: deploy --force" 0 "$status"
      ((status == 0)) || cat "$area/deploy.out"
    fi
  done <<'LAYOUTS'
/etc/ssl/certs/ca-certificates.crt
/etc/pki/tls/certs/ca-bundle.crt
/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem
/etc/ssl/ca-bundle.pem
/etc/ssl/cert.pem
/etc/ssl/certs/
none
LAYOUTS
done

((failures == 0)) && echo "CA bundles: all checks passed" || echo "CA bundles: $failures checks failed"
exit $((failures > 0))
