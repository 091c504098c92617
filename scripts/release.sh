#!/usr/bin/env bash
# Release builds of tavik: one file per platform that needs nothing at run
# time but glibc (libsecret is opened on first use, as in every build).
#
#   scripts/release.sh [x64] [arm64]      (default: both)
#
# Writes build-release/dist/linux-<arch>/tavik. libstdc++ and libgcc are
# linked statically; libcurl (OpenSSL backend, HTTP and HTTPS only) is built
# as a static library from Debian's source package, and OpenSSL 3 comes
# from Debian's static libraries.
#
# The oldest glibc the binaries run on is the one of a Debian 11 root
# (glibc 2.31) made with debootstrap: Debian 11's g++ 10 cannot build the
# tool, so Debian 12's g++ 12 (or its cross compiler) compiles against the
# headers and libraries of that root instead of this machine's. Everything
# made from Debian's archive (roots, libraries) is cached under
# $TAVIK_DEPS_CACHE (default build-release/cache), keyed by release, target
# and version, so a second run reuses it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${RELEASE_DIR:-$root/build-release}
cache=${TAVIK_DEPS_CACHE:-$out/cache}
jobs=${JOBS:-2}
# Source packages come from this Debian release (the one the tool is
# developed on); the build itself may target an older root.
source_suite=${SOURCE_SUITE:-bookworm}
# shellcheck source=lib/floor-suite.sh
source "$root/scripts/lib/floor-suite.sh"
mirror=${DEBIAN_SOURCE_MIRROR:-http://deb.debian.org/debian}
# shellcheck source=lib/debian-suite.sh
source "$root/scripts/lib/debian-suite.sh"

log() { printf 'release: %s\n' "$*" >&2; }

# Per target: the GNU triplet, Debian's architecture and the compilers.
target_setup() {
  case $1 in
    x64) triplet=x86_64-linux-gnu arch=amd64 cc=gcc cxx=g++ ;;
    arm64) triplet=aarch64-linux-gnu arch=arm64 cc=aarch64-linux-gnu-gcc cxx=aarch64-linux-gnu-g++ ;;
    *) echo "release: unknown target $1 (x64 or arm64)" >&2; exit 2 ;;
  esac
  command -v "$cxx" >/dev/null || { echo "release: $cxx not found (scripts/release-deps.sh installs it)" >&2; exit 1; }
  deps_key="$1-$floor_suite"
  root_dir="$cache/roots/$floor_suite-$arch-sysroot"
}

# The floor's root: Debian 11's libc and the -dev packages of the libraries
# linked statically, unpacked (debootstrap's first stage downloads them with
# their dependencies; nothing in the root is run). The header-only libraries
# come from the release the tool is developed on.
make_root() {
  if [[ -f $root_dir/.ready ]]; then
    log "$floor_suite root for $arch: cached"
    return
  fi
  log "making the $floor_suite root for $arch"
  rm -rf "$root_dir"
  mkdir -p "$(dirname "$root_dir")"
  debootstrap --foreign --variant=minbase --arch="$arch" \
    --include=libc6-dev,linux-libc-dev,zlib1g-dev,libpng-dev,libutf8proc-dev,libsecret-1-dev \
    "$floor_suite" "$root_dir" "$mirror" >"$root_dir.log" 2>&1 || { tail -n 20 "$root_dir.log" >&2; exit 1; }
  # Unpacked as dpkg would, keeping the root's /lib -> usr/lib links.
  unpack() { dpkg-deb --fsys-tarfile "$1" | tar -x --keep-directory-symlink -C "$root_dir"; }
  local deb
  for deb in "$root_dir"/var/cache/apt/archives/*.deb; do
    unpack "$deb"
  done
  touch "$root_dir/.ready"
}

# From the release the tool is developed on, into the root: the header-only
# libraries and OpenSSL 3's static libraries (Debian 11 has OpenSSL 1.1).
# libcrypto.a and libssl.a ask glibc only for functions that 2.31 has; the
# linkage check of the binaries holds them to that. Each package is unpacked
# again when the archive has a newer version.
add_to_root() {
  local package deb list="$root_dir/.$source_suite-packages"
  touch "$list"
  for package in libfmt-dev libfmt9 nlohmann-json3-dev libexpected-dev libssl-dev; do
    deb=$(debian_binary_fetch "$package" "$source_suite" "$arch" "$cache")
    grep -qxF "$(basename "$deb")" "$list" && continue
    log "adding $(basename "$deb") to the $floor_suite root"
    dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$root_dir"
    basename "$deb" >>"$list"
  done
  # Links that point to absolute paths (/lib/.../ld-2.31.so) are made
  # relative, so that they resolve inside the root rather than on this machine.
  local link target
  while IFS= read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root_dir$target")" "$link"
  done < <(find "$root_dir/usr/lib" "$root_dir/usr/lib64" -type l -lname '/*' 2>/dev/null)
  # Static linking only: the shared libraries of the package are not there.
  rm -f "$root_dir/usr/lib/$triplet/libssl.so" "$root_dir/usr/lib/$triplet/libcrypto.so"
  ssl_version=$(sed -n 's/^libssl-dev_\([^_]*\)_.*/\1/p' "$list" | tail -n1)
}

# Compiler flags that take headers, start files and libraries from the root
# only: the compiler's own C++ headers and libstdc++.a stay, while the C
# library of this machine (or of the cross compiler's own tree) is left out.
compiler_flags() {
  local gcc_include cxx_dirs d
  gcc_include=$("$cc" -print-file-name=include)
  cxx_dirs=$(echo | "$cxx" -E -v -x c++ - 2>&1 | sed -n '/search starts here/,/End of search/p' | grep '/c++/' || true)
  local sys="-isystem $root_dir/usr/include/$triplet -isystem $root_dir/usr/include"
  base="--sysroot=$root_dir -B$root_dir/usr/lib/$triplet/ -nostdinc"
  cflags="-O2 -fPIC -ffunction-sections -fdata-sections $base -isystem $gcc_include $sys"
  cxxflags="$base"
  for d in $cxx_dirs; do cxxflags+=" -isystem $(realpath "$d")"; done
  cxxflags+=" -isystem $gcc_include $sys"
  ldflags="--sysroot=$root_dir -B$root_dir/usr/lib/$triplet/ -L$root_dir/usr/lib/$triplet -L$root_dir/lib/$triplet"
}

# Static libcurl from Debian's source package, only what tavik uses: HTTP and
# HTTPS with OpenSSL, proxies, cookies, multipart.
build_curl() {
  local src version prefix work
  src=$(debian_source_fetch curl "$source_suite" "$cache")
  version=$(basename "$src")
  prefix="$cache/deps/$deps_key/$version-openssl-$ssl_version"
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
      # --build differs from --host even for x64, so that configure runs no
      # test program: the root's libraries are not this machine's.
      CC=$cc CFLAGS="$cflags" LDFLAGS="$ldflags" LIBS="-ldl -pthread" \
        PKG_CONFIG_LIBDIR="$root_dir/usr/lib/$triplet/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root_dir" \
        ./configure --build="$(uname -m)-pc-linux-gnu" --host="$triplet" --prefix="$prefix" \
        --disable-shared --enable-static --with-openssl \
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
  local toolchain="$out/$target-toolchain.cmake"
  local processor=${triplet%%-*}
  cat >"$toolchain.new" <<CMAKE
# Written by scripts/release.sh: headers and libraries from the $floor_suite root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_C_FLAGS_INIT "$cflags")
set(CMAKE_CXX_FLAGS_INIT "$cxxflags -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "$ldflags")
set(CMAKE_LIBRARY_ARCHITECTURE $triplet)
set(CMAKE_FIND_ROOT_PATH $root_dir)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} $root_dir)
set(ENV{PKG_CONFIG_LIBDIR} $root_dir/usr/lib/$triplet/pkgconfig:$root_dir/usr/share/pkgconfig)
CMAKE
  # Replaced only when it changes, so that a second run compiles nothing.
  if cmp -s "$toolchain.new" "$toolchain"; then rm "$toolchain.new"; else mv "$toolchain.new" "$toolchain"; fi
  local -a flags=(
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release -DTAVIK_RELEASE=ON -DTAVIK_STATIC_DEPS=ON
    -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF -DTAVIK_STANDIN=OFF
    -DCURL_NO_CURL_CMAKE=ON "-DCURL_LIBRARY=$curl_prefix/lib/libcurl.a" "-DCURL_INCLUDE_DIR=$curl_prefix/include"
  )
  log "building tavik for linux-$target"
  cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" --target tavik >"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; exit 1; }
  mkdir -p "$out/dist/linux-$target"
  cp "$build/tavik" "$out/dist/linux-$target/tavik"
  log "wrote $out/dist/linux-$target/tavik"
}

main() {
  local -a targets=("$@")
  # Written into before anything makes them: the toolchain files and build
  # logs in $out, whatever $cache is.
  mkdir -p "$out" "$cache"
  ((${#targets[@]})) || targets=(x64 arm64)
  for target in "${targets[@]}"; do
    target_setup "$target"
    make_root
    add_to_root
    compiler_flags
    build_curl
    build_tavik "$target"
  done
}

# One line, read whole before it runs: editing this file during a run does
# not change the run.
main "$@"; exit
