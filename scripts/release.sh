#!/usr/bin/env bash
# Release builds of tavik: one file per platform that needs nothing at run
# time but glibc (libsecret is opened on first use, as in every build).
#
#   scripts/release.sh [x64] [arm64]      (default: both)
#
# Writes build-release/dist/linux-<arch>/tavik. libstdc++ and libgcc are
# linked statically; libcurl (OpenSSL backend, HTTP and HTTPS only) is built
# as a static library from Debian's source package. Everything built from a
# source package is cached under $TAVIK_DEPS_CACHE (default
# build-release/cache), keyed by version and target, so a second run reuses it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${RELEASE_DIR:-$root/build-release}
cache=${TAVIK_DEPS_CACHE:-$out/cache}
jobs=${JOBS:-2}
# Source packages come from this Debian release (the one the tool is
# developed on); the build itself may target an older root.
source_suite=${SOURCE_SUITE:-bookworm}
# shellcheck source=lib/debian-source.sh
source "$root/scripts/lib/debian-source.sh"

log() { printf 'release: %s\n' "$*" >&2; }

# Per target: the GNU triplet, Debian's architecture and the compilers.
target_setup() {
  case $1 in
    x64) triplet=x86_64-linux-gnu arch=amd64 cc=gcc cxx=g++ ;;
    arm64) triplet=aarch64-linux-gnu arch=arm64 cc=aarch64-linux-gnu-gcc cxx=aarch64-linux-gnu-g++ ;;
    *) echo "release: unknown target $1 (x64 or arm64)" >&2; exit 2 ;;
  esac
  command -v "$cxx" >/dev/null || { echo "release: $cxx not found (scripts/release-deps.sh installs it)" >&2; exit 1; }
  cflags="-O2 -fPIC -ffunction-sections -fdata-sections"
  ssl_prefix=""
  deps_key="$1-host"
}

# Static libcurl from Debian's source package, only what tavik uses: HTTP and
# HTTPS with OpenSSL, proxies, cookies, multipart.
build_curl() {
  local src version prefix work
  src=$(debian_source_fetch curl "$source_suite" "$cache")
  version=$(basename "$src")
  prefix="$cache/deps/$deps_key/$version"
  if [[ -f $prefix/.built ]]; then
    log "$version for $deps_key: cached"
  else
    log "building $version for $deps_key"
    work="$cache/work/$deps_key/$version"
    rm -rf "$work" "$prefix" && mkdir -p "$work"
    cp -a "$src/." "$work/"
    (
      cd "$work"
      # As Debian's rules do for the OpenSSL flavour: the tree without the
      # last two patches, which rename the library for GnuTLS and NSS.
      patch -s -R -p1 <debian/patches/99_nss.patch
      patch -s -R -p1 <debian/patches/90_gnutls.patch
      autoreconf -fi >/dev/null 2>&1
      local ssl_opt=--with-openssl
      [[ -n $ssl_prefix ]] && ssl_opt=--with-openssl=$ssl_prefix
      CC=$cc CFLAGS="$cflags" ./configure --host="$triplet" --prefix="$prefix" \
        --disable-shared --enable-static "$ssl_opt" \
        --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
        --without-nghttp2 --without-ngtcp2 --without-nghttp3 --without-librtmp --without-libssh2 \
        --without-libssh --without-gssapi --without-libgsasl \
        --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
        --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-gopher \
        --disable-mqtt --disable-smb --disable-manual --disable-docs --disable-ntlm-wb \
        --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt --with-ca-path=/etc/ssl/certs \
        >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
      make -C lib -j"$jobs" >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
      make -C lib install >>make.log 2>&1
      make -C include install >>make.log 2>&1
    )
    touch "$prefix/.built"
    rm -rf "$work"
  fi
  curl_prefix=$prefix
}

build_tavik() {
  local target=$1
  local build="$out/$target"
  local -a flags=(
    -DCMAKE_BUILD_TYPE=Release -DTAVIK_RELEASE=ON -DTAVIK_STATIC_DEPS=ON
    -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF -DTAVIK_STANDIN=OFF
    -DCURL_NO_CURL_CMAKE=ON "-DCURL_LIBRARY=$curl_prefix/lib/libcurl.a" "-DCURL_INCLUDE_DIR=$curl_prefix/include"
    ${ssl_prefix:+"-DOPENSSL_ROOT_DIR=$ssl_prefix"}
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
  )
  log "building tavik for linux-$target"
  cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" --target tavik >"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; exit 1; }
  mkdir -p "$out/dist/linux-$target"
  cp "$build/tavik" "$out/dist/linux-$target/tavik"
  log "wrote $out/dist/linux-$target/tavik"
}

targets=("$@")
((${#targets[@]})) || targets=(x64 arm64)
for target in "${targets[@]}"; do
  target_setup "$target"
  build_curl
  build_tavik "$target"
done
