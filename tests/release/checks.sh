#!/usr/bin/env bash
# The checks of the release builds, each run when what it needs is there:
#   tests/release/checks.sh CHECK [--require] NATIVE_BUILD
# CHECK: linkage-x64 | linkage-arm64 | minimal-root-x64 | qemu-arm64 | ca-bundles | npm-registry.
# Without --require (as in `make test`), a check whose binaries, roots or
# tools are missing says so and ends with status 77 (skipped); with it
# (`make release-test`), it makes the roots and installs verdaccio first,
# and anything missing is a failure.
set -euo pipefail
check=$1
shift
require=0
[[ ${1:-} == --require ]] && { require=1; shift; }
native=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
out=${RELEASE_DIR:-$top/build-release}
cache=${TAVIK_DEPS_CACHE:-$out/cache}
dist=$out/dist
# shellcheck source=../../scripts/lib/floor-suite.sh
source "$top/scripts/lib/floor-suite.sh"

skip() {
  if ((require)); then echo "FAIL: $check: $*"; exit 1; fi
  echo "skipped: $check: $* (make release builds the release, make release-test runs every check)"
  exit 77
}
need_file() { [[ -e $1 ]] || skip "no $1"; }
need_program() { command -v "$1" >/dev/null || skip "$1 is not installed"; }

# The oldest glibc the binaries are for: the one of the root they are built
# against.
floor() {
  local libc
  libc=$(find "$cache/roots/$floor_suite-$1-sysroot/usr/lib/" -maxdepth 2 -name 'libc-2.*.so' 2>/dev/null | head -n1)
  [[ -n $libc ]] || skip "no build root for $1 (scripts/release.sh makes it)"
  basename "$libc" .so | sed 's/^libc-//'
}

case $check in
  linkage-x64 | linkage-arm64)
    arch=${check#linkage-}
    need_file "$dist/linux-$arch/tavik"
    need_program objdump
    deb_arch=$([[ $arch == x64 ]] && echo amd64 || echo arm64)
    exec "$here/check-linkage.sh" "$dist/linux-$arch/tavik" "$(floor "$deb_arch")"
    ;;
  minimal-root-x64)
    need_file "$dist/linux-x64/tavik"
    need_file "$native/platform-standin"
    [[ $(id -u) == 0 ]] || skip "chroot needs root"
    minimal="$cache/roots/$floor_suite-amd64-minbase"
    if ((require)); then
      need_program debootstrap
      "$here/minimal-root.sh" "$minimal" "$floor_suite"
    fi
    need_file "$minimal/.ready"
    exec "$here/project-run.sh" chroot "$minimal" "$dist/linux-x64/tavik" "$native"
    ;;
  qemu-arm64)
    need_file "$dist/linux-arm64/tavik"
    need_file "$native/platform-standin"
    need_program qemu-aarch64
    need_file "$cache/roots/$floor_suite-arm64-sysroot/.ready"
    exec "$here/project-run.sh" qemu "$cache/roots/$floor_suite-arm64-sysroot" "$dist/linux-arm64/tavik" "$native"
    ;;
  ca-bundles)
    # The normal build always, the x64 release binary where it is (required
    # with --require).
    need_file "$native/tavik"
    need_file "$native/platform-standin"
    [[ $(id -u) == 0 ]] || skip "mount namespaces need root"
    need_program unshare
    need_program openssl
    release=()
    if [[ $(uname -m) == x86_64 ]]; then
      ((require)) && need_file "$dist/linux-x64/tavik"
      [[ -f $dist/linux-x64/tavik ]] && release=("$dist/linux-x64/tavik")
    fi
    exec "$here/ca-bundles.sh" "$native" "${release[@]}"
    ;;
  npm-registry)
    need_program node
    need_program npm
    verdaccio="$cache/verdaccio/node_modules/.bin/verdaccio"
    if ((require)) && [[ ! -x $verdaccio ]]; then
      mkdir -p "$cache/verdaccio"
      npm install --silent --no-save --prefix "$cache/verdaccio" verdaccio@6 >/dev/null
    fi
    pnpm="$cache/pnpm/node_modules/.bin/pnpm"
    if ((require)) && [[ ! -x $pnpm ]]; then
      mkdir -p "$cache/pnpm"
      npm install --silent --no-save --prefix "$cache/pnpm" pnpm@10 >/dev/null
    fi
    need_file "$verdaccio"
    ls "$out/npm"/tavik-linux-x64-*.tgz >/dev/null 2>&1 || skip "no npm packages in $out/npm"
    exec "$here/npm-registry.sh" "$out/npm" "$verdaccio" "$([[ -x $pnpm ]] && echo "$pnpm")"
    ;;
  *)
    echo "checks: unknown check $check" >&2
    exit 2
    ;;
esac
