#!/usr/bin/env bash
# The npm packages as a user gets them: published to a private registry
# (verdaccio on 127.0.0.1, started and stopped here) and installed from it.
#   tests/release/npm-registry.sh NPM_DIR VERDACCIO [PNPM]
# NPM_DIR holds the tarballs of scripts/npm-pack.sh; VERDACCIO is the
# verdaccio program, PNPM the pnpm program (the install with pnpm is left
# out without it). Needs the linux-x64 package and a linux-x64 machine;
# the win32-x64 package is checked when NPM_DIR holds it.
set -euo pipefail
npm_dir=$(cd "$1" && pwd)
verdaccio=$2
pnpm=${3:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=$(sed -n 's/^set(TAVIK_VERSION "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")

# The caller's npm cache, for what comes from the public registry (a Windows
# Node.js below) after npm is pointed at the private one.
outer_npm_cache=${npm_config_cache:-}
work=$(mktemp -d)
registry_pid=""
cleanup() {
  local status=$?
  if [[ -n $registry_pid ]]; then
    kill "$registry_pid" 2>/dev/null || true
    wait "$registry_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
failures=0
check() { # check NAME EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    echo "ok: $1"
  else
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
contains() { # contains NAME NEEDLE HAYSTACK
  if [[ $3 == *"$2"* ]]; then echo "ok: $1"; else
    printf 'FAIL: %s\n  expected to contain: %s\n  actual: %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# The registry: local packages only, no uplink, anyone may publish.
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
url="http://127.0.0.1:$port/"
mkdir -p "$work/registry"
cat >"$work/registry/config.yaml" <<YAML
storage: $work/registry/storage
auth:
  htpasswd:
    file: $work/registry/htpasswd
packages:
  '@tavik/*':
    access: \$all
    publish: \$authenticated
  'tavik':
    access: \$all
    publish: \$authenticated
  '**':
    access: \$all
listen: 127.0.0.1:$port
log: { type: file, path: $work/registry/log, level: warn }
YAML
"$verdaccio" --config "$work/registry/config.yaml" >"$work/registry/out" 2>&1 &
registry_pid=$!
for _ in $(seq 100); do
  node -e "fetch('${url}-/ping').then(r=>process.exit(r.ok?0:1),()=>process.exit(1))" && break
  sleep 0.2
done

# Every npm run below sees only this registry, a private cache and config.
export npm_config_registry=$url npm_config_cache=$work/npm-cache npm_config_userconfig=$work/npmrc
# shellcheck source=../../scripts/lib/quiet-npm.sh
source "$root/scripts/lib/quiet-npm.sh"
# shellcheck source=../../scripts/lib/wine-env.sh
source "$root/scripts/lib/wine-env.sh"
token=$(node -e "
fetch('${url}-/user/org.couchdb.user:release-test', {method: 'PUT', headers: {'content-type': 'application/json'},
  body: JSON.stringify({name: 'release-test', password: 'release-test'})})
  .then(r => r.json()).then(j => console.log(j.token))")
printf '//127.0.0.1:%s/:_authToken=%s\n' "$port" "$token" >"$work/npmrc"
win32_tgz="$npm_dir/tavik-win32-x64-$version.tgz"
[[ -f $win32_tgz ]] || win32_tgz=""
for tgz in "$npm_dir"/tavik-linux-*.tgz ${win32_tgz:+"$win32_tgz"} "$npm_dir"/tavik-"$version".tgz; do
  npm publish --silent "$tgz" >/dev/null
done

native_version=$(tar -xOzf "$npm_dir/tavik-linux-x64-$version.tgz" package/package.json | node -e \
  'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).version))')
check "platform package carries the version of CMakeLists.txt" "$version" "$native_version"

# Every package is under the MIT licence, its text inside.
for tgz in "$npm_dir"/tavik-*.tgz; do
  name=$(basename "$tgz")
  check "$name: license" MIT "$(tar -xOzf "$tgz" package/package.json | node -e \
    'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).license))')"
  check "$name: LICENSE" "$(cat "$root/LICENSE")" "$(tar -xOzf "$tgz" package/LICENSE)"
done

# The Windows package: tavik.exe and a package.json that npm installs on
# win32-x64 only.
if [[ -n $win32_tgz ]]; then
  check "win32-x64 package: files" "package/LICENSE package/README.md package/bin/tavik.exe package/package.json" \
    "$(tar -tzf "$win32_tgz" | sort | tr '\n' ' ' | sed 's/ $//')"
  check "win32-x64 package: package.json" \
    "{\"name\":\"@tavik/win32-x64\",\"version\":\"$version\",\"os\":[\"win32\"],\"cpu\":[\"x64\"],\"files\":[\"bin/\"]}" \
    "$(tar -xOzf "$win32_tgz" package/package.json | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{
      const p=JSON.parse(s);console.log(JSON.stringify({name:p.name,version:p.version,os:p.os,cpu:p.cpu,libc:p.libc,files:p.files}))})')"
  check "win32-x64 package: tavik.exe is a Windows x64 program" "PE32+ executable" \
    "$(tar -xOzf "$win32_tgz" package/bin/tavik.exe | file -b - | grep -o 'PE32+ executable')"
else
  echo "skipped: the win32-x64 package (not in $npm_dir: make windows, then scripts/npm-pack.sh)"
fi

# npx in a scratch project.
mkdir -p "$work/project" && cd "$work/project" && npm init -y >/dev/null
check "npx tavik --version" "tavik version $version" "$(npx --yes tavik --version 2>&1)"

# Global install, then a project made with every init flag. A no-op npm
# first on PATH leaves out the package installation of the new project.
npm install -g --silent --prefix "$work/global" tavik >/dev/null
mkdir -p "$work/noop" && printf '#!/bin/sh\nexit 0\n' >"$work/noop/npm" && chmod +x "$work/noop/npm"
(
  cd "$work" && unset DBUS_SESSION_BUS_ADDRESS TAVIK_USERNAME TAVIK_PASSWORD
  PATH="$work/noop:$work/global/bin:$PATH" XDG_RUNTIME_DIR="$work" NO_COLOR=1 \
    tavik init sample-plugin --create-dir --name-ja サンプル --name-en Sample --description-ja 説明 \
    --description-en About --framework react --language typescript --package-manager npm --desktop \
    --domain acme --username u --password p >"$work/init.out" 2>&1
) && init_status=0 || init_status=$?
check "npm install -g, then tavik init with every flag: exit status" 0 "$init_status"
[[ $init_status == 0 ]] || cat "$work/init.out"
for f in .tavik/config.json .tavik/keys/private.dev.ppk .tavik/keys/private.prod.ppk package.json; do
  check "init wrote $f" yes "$([[ -s $work/sample-plugin/$f ]] && echo yes || echo no)"
done

# Each way of installing, then `tavik` run as the user runs it: an unknown
# command ends as it ends with the binary alone. With install scripts, npm's
# `tavik` command is the platform binary itself (no Node.js in between);
# without them (--ignore-scripts, pnpm's default) the Node.js launcher
# starts it.
native="$work/global/lib/node_modules/tavik/node_modules/@tavik/linux-x64/bin/tavik"
[[ -x $native ]] || native="$work/global/lib/node_modules/@tavik/linux-x64/bin/tavik"
"$native" no-such-command >/dev/null 2>"$work/native.err" && native_status=0 || native_status=$?
starts() { # what the file behind npm's command is
  if cmp -s "$1" "$native"; then echo "the binary"; elif head -c 19 "$1" | grep -qx '#!/usr/bin/env node'; then
    echo "the launcher"; else echo "something else"; fi
}
install_way() { # NAME DIR COMMAND...: installs tavik in DIR with COMMAND
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir" && (cd "$dir" && npm init -y >/dev/null && "$@" >"$work/$name.install" 2>&1) ||
    { echo "FAIL: $name: install"; cat "$work/$name.install"; failures=$((failures + 1)); }
}
install_way local "$work/local" npm install --silent tavik
install_way ignore-scripts "$work/ignore-scripts" npm install --silent --ignore-scripts tavik
pnpm_dir=""
if [[ -n $pnpm ]]; then
  install_way pnpm "$work/pnpm" "$pnpm" add --store-dir "$work/pnpm-store" tavik && pnpm_dir="$work/pnpm"
else
  echo "skipped: the install with pnpm (no pnpm given)"
fi
while read -r name command expected; do
  [[ $name == pnpm && -z $pnpm_dir ]] && continue
  command=$work/$command expected=${expected//|/ }
  check "$name: tavik --version" "tavik version $version" "$("$command" --version 2>&1)"
  "$command" no-such-command >/dev/null 2>"$work/$name.err" && status=0 || status=$?
  check "$name: exit status of an unknown command, as the binary's" "$native_status" "$status"
  check "$name: standard error of an unknown command, as the binary's" "$(cat "$work/native.err")" \
    "$(cat "$work/$name.err")"
  check "$name: the command starts" "$expected" "$(starts "$command")"
done <<'WAYS'
global global/bin/tavik the|binary
local local/node_modules/.bin/tavik the|binary
ignore-scripts ignore-scripts/node_modules/.bin/tavik the|launcher
pnpm pnpm/node_modules/tavik/bin/tavik.js the|launcher
WAYS

# npm picks the platform package from --os/--cpu/--libc; the launcher says
# plainly when the package for the machine it runs on is not there.
installed() { (cd "$1/node_modules/@tavik" 2>/dev/null && ls) | tr '\n' ' '; }
while read -r name flags expected; do
  flags=${flags//|/ }
  if [[ $expected != none && ! -f $npm_dir/tavik-$expected-$version.tgz ]]; then
    echo "skipped: npm install $flags (no $expected package)"
    continue
  fi
  dir="$work/pick-$name"
  # shellcheck disable=SC2086 # the flags are words
  mkdir -p "$dir" && (cd "$dir" && npm init -y >/dev/null && npm install --silent $flags tavik >/dev/null 2>&1)
  check "npm install $flags picks: $expected" "${expected#none}" "$(installed "$dir" | sed 's/ $//')"
done <<'CASES'
x64 --os=linux|--cpu=x64|--libc=glibc linux-x64
arm64 --os=linux|--cpu=arm64|--libc=glibc linux-arm64
musl --os=linux|--cpu=x64|--libc=musl none
darwin --os=darwin|--cpu=arm64 none
win32 --os=win32|--cpu=x64 win32-x64
win32-arm64 --os=win32|--cpu=arm64 none
CASES

# What npm installed for win32-x64 is the package's tavik.exe; under wine
# (where it is installed) it prints this version. The launcher itself runs
# there only with a Windows node.exe (tests/wine/windows-node.sh, which lays
# out Node.js's Windows install from the registry and prints its folder).
win32_exe="$work/pick-win32/node_modules/@tavik/win32-x64/bin/tavik.exe"
if [[ -f $win32_exe ]]; then
  check "npm install --os=win32 --cpu=x64: tavik.exe of the package" yes \
    "$(tar -xOzf "$win32_tgz" package/bin/tavik.exe | cmp -s - "$win32_exe" && echo yes || echo no)"
  if command -v wine >/dev/null; then
    export WINEPREFIX=$work/wineprefix "${wine_variables[@]}"
    check "the win32-x64 package's tavik.exe under wine: --version" "tavik version $version" \
      "$(wine "$win32_exe" --version 2>/dev/null | tr -d '\r')"
    if node_dir=$(env -u npm_config_registry -u npm_config_userconfig -u npm_config_cache \
      ${outer_npm_cache:+npm_config_cache=$outer_npm_cache} \
      "$root/tests/wine/windows-node.sh" --check "$root/build/windows-node") && [[ -f $node_dir/node.exe ]]; then
      node_exe=$node_dir/node.exe
      # node.exe under wine cannot write to a Linux pipe: its output goes to a file.
      (cd "$work/pick-win32" && wine "$node_exe" node_modules/tavik/bin/tavik.js --version \
        </dev/null >"$work/launcher-win32.out" 2>/dev/null) || true
      check "the launcher under wine with a Windows node.exe: --version" "tavik version $version" \
        "$(tr -d '\r' <"$work/launcher-win32.out")"
    else
      echo "skipped: the launcher under wine (no Windows node.exe: tests/wine/windows-node.sh)"
    fi
  else
    echo "skipped: tavik.exe and the launcher under wine (wine is not installed)"
  fi
fi

# The package npm picked for arm64 holds the arm64 binary of this version:
# it runs under qemu-user with the cross compiler's C library.
arm64_bin="$work/pick-arm64/node_modules/@tavik/linux-arm64/bin/tavik"
arm64_libc=${AARCH64_LIBC_ROOT:-/usr/aarch64-linux-gnu}
if [[ ! -f $arm64_bin ]]; then
  :
elif command -v qemu-aarch64 >/dev/null && [[ -e $arm64_libc/lib/ld-linux-aarch64.so.1 ]]; then
  check "the arm64 package's binary under qemu-user: --version" "tavik version $version" \
    "$(qemu-aarch64 -L "$arm64_libc" "$arm64_bin" --version 2>&1)"
else
  echo "skipped: the arm64 package's binary under qemu-user (no qemu-aarch64 or no $arm64_libc)"
fi

# This machine is linux-x64: where npm left its package out, the launcher
# names the platform and what tavik is built for.
for name in musl darwin; do
  out=$("$work/pick-$name/node_modules/.bin/tavik" --version 2>&1) && status=0 || status=$?
  check "launcher without a fitting package ($name): exit status" 1 "$status"
  contains "launcher without a fitting package ($name): names the package" "@tavik/linux-x64" "$out"
  contains "launcher without a fitting package ($name): names the platform" "(linux-x64 with glibc" "$out"
  contains "launcher without a fitting package ($name): says what is supported" \
    "tavik is built for linux-x64 and linux-arm64 with glibc" "$out"
done

((failures == 0)) && echo "npm packages: all checks passed" || echo "npm packages: $failures checks failed"
exit $((failures > 0))
