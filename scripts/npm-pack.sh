#!/usr/bin/env bash
# npm packages from the release binaries (scripts/release.sh):
#   scripts/npm-pack.sh [OUT]        (default build-release/npm)
# Writes OUT/tavik-<version>.tgz (the launcher) and one
# OUT/tavik-<platform>-<version>.tgz per platform whose binary is in
# build-release/dist; tavik.exe comes from there or else from the Windows
# build (WINDOWS_DIR, default build-windows). The version is the one of
# CMakeLists.txt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=${RELEASE_DIR:-$root/build-release}/dist
out=${1:-${RELEASE_DIR:-$root/build-release}/npm}
# shellcheck source=lib/quiet-npm.sh
source "$root/scripts/lib/quiet-npm.sh"
# shellcheck source=lib/wine-env.sh
source "$root/scripts/lib/wine-env.sh"

version=$(sed -n 's/^set(TAVIK_VERSION "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")
[[ -n $version ]] || { echo "npm-pack: no TAVIK_VERSION in CMakeLists.txt" >&2; exit 1; }

# platform os cpu libc binary-name; the launcher (npm/tavik/bin/tavik.js)
# maps process.platform-process.arch to the same names.
platforms=(
  "linux-x64 linux x64 glibc tavik"
  "linux-arm64 linux arm64 glibc tavik"
  "win32-x64 win32 x64 - tavik.exe"
)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
rm -rf "$out" && mkdir -p "$out"

packed=()
for entry in "${platforms[@]}"; do
  read -r platform os cpu libc exe <<<"$entry"
  binary="$dist/$platform/$exe"
  if [[ $os == win32 && ! -f $binary ]]; then
    binary=${WINDOWS_DIR:-$root/build-windows}/$exe
  fi
  if [[ ! -f $binary ]]; then
    echo "npm-pack: no binary for $platform ($binary): package left out" >&2
    continue
  fi
  # A binary of an older build would ship under the new version: where it
  # runs here (the arm64 one under qemu-user, where that is installed), it
  # must print the version the packages get.
  runner=()
  if [[ $os == linux && $cpu == arm64 && $(uname -m) != aarch64 ]]; then
    command -v qemu-aarch64 >/dev/null && [[ -e /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 ]] &&
      runner=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
  fi
  # tavik.exe under wine, where it is installed, in the Windows build's prefix.
  if [[ $os == win32 && $(uname -m) == x86_64 ]] && command -v wine >/dev/null; then
    runner=(env WINEPREFIX="${WINDOWS_DIR:-$root/build-windows}/wineprefix" "${wine_variables[@]}" wine)
  fi
  if [[ ($os == linux && $cpu == x64 && $(uname -m) == x86_64) || ${#runner[@]} -gt 0 ]]; then
    printed=$("${runner[@]}" "$binary" --version | tr -d '\r')
    if [[ $printed != "tavik version $version" ]]; then
      echo "npm-pack: $binary prints \"$printed\", not version $version (run scripts/release.sh)" >&2
      exit 1
    fi
  fi
  dir="$stage/$platform"
  mkdir -p "$dir/bin"
  install -m 0755 "$binary" "$dir/bin/$exe"
  node -e '
    const [platform, os, cpu, libc, version] = process.argv.slice(1);
    const pkg = {
      name: `@tavik/${platform}`, version,
      description: `The tavik binary for ${platform} (installed by the tavik package)`,
      license: "MIT", os: [os], cpu: [cpu],
    };
    if (libc !== "-") pkg.libc = [libc];
    pkg.files = ["bin/"];
    pkg.preferUnplugged = true;
    process.stdout.write(JSON.stringify(pkg, null, 2) + "\n");' "$platform" "$os" "$cpu" "$libc" "$version" >"$dir/package.json"
  printf 'The %s binary of tavik, installed by the `tavik` npm package.\n' "$platform" >"$dir/README.md"
  cp "$root/LICENSE" "$dir/LICENSE"
  (cd "$dir" && npm pack --silent --pack-destination "$out" >/dev/null)
  packed+=("$platform")
done
((${#packed[@]})) || { echo "npm-pack: no release binaries in $dist (run scripts/release.sh)" >&2; exit 1; }

launcher="$stage/tavik"
cp -r "$root/npm/tavik" "$launcher"
cp "$root/README.md" "$root/LICENSE" "$launcher/"
(
  cd "$launcher"
  npm pkg set "version=$version" >/dev/null
  for platform in linux-x64 linux-arm64 win32-x64; do
    npm pkg set "optionalDependencies.@tavik/$platform=$version" >/dev/null
  done
  npm pack --silent --pack-destination "$out" >/dev/null
)
ls "$out"/*.tgz
