#!/usr/bin/env bash
# Installs what cross-building tavik.exe for Windows x64 needs: the mingw-w64
# toolchain with POSIX threads (the default one has no std::thread), wine to
# run the results, and static Windows builds of the libraries tavik links,
# made from Debian's source packages.
#
#   scripts/deps-windows.sh [DEPS_DIR]      (default: build-windows/deps)
#
# Each library is built once into DEPS_DIR/<package>-<version>/ and reused
# while Debian's version stays the same; DEPS_DIR/prefixes.cmake names the
# current ones for cmake/mingw-w64-x86_64.cmake. JOBS sets the parallel jobs
# (default 2).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
# shellcheck source=lib/debian-source.sh
source "$here/lib/debian-source.sh"

deps_dir=${1:-$root/build-windows/deps}
mkdir -p "$deps_dir"
deps_dir=$(cd "$deps_dir" && pwd)
jobs=${JOBS:-2}
host=x86_64-w64-mingw32
sysroot=/usr/$host

# --- Debian packages -------------------------------------------------------

# wine64 runs 64-bit console programs; the wine package adds the `wine`
# launcher. No i386 architecture is needed for them.
packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine wine64
  cmake make perl dpkg-dev debian-archive-keyring
  nlohmann-json3-dev libexpected-dev
)
# shellcheck source=lib/apt-install.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/apt-install.sh"
apt_install_missing deps-windows "${packages[@]}"

cc=$host-gcc-posix
cxx=$host-g++-posix

# The options every CMake-built library gets.
cmake_cross=(
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
  "-DCMAKE_C_COMPILER=$cc" "-DCMAKE_CXX_COMPILER=$cxx" "-DCMAKE_RC_COMPILER=$host-windres"
  "-DCMAKE_FIND_ROOT_PATH=$sysroot"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_INSTALL_LIBDIR=lib
)

# --- Libraries from Debian's source packages ------------------------------

debian_source_init "$deps_dir/apt"

prefixes=()

# prefix_of PACKAGE VERSION: where that version is installed.
prefix_of() { echo "$deps_dir/$1-$2"; }

# build_from_source PACKAGE BUILDER: fetches PACKAGE's source, and unless its
# version is built already, unpacks it and runs BUILDER SOURCE PREFIX.
build_from_source() {
  local package=$1 builder=$2 version prefix src log
  version=$(debian_source_fetch "$package")
  prefix=$(prefix_of "$package" "$version")
  prefixes+=("$prefix")
  if [[ -e $prefix/.complete ]]; then
    echo "deps-windows: $package $version (built)"
    return 0
  fi
  echo "deps-windows: building $package $version"
  src="$deps_dir/src/$package-$version"
  log="$deps_dir/src/$package-$version.log"
  debian_source_unpack "$package" "$version" "$src"
  rm -rf "$prefix"
  # Run apart (not as a condition) so that its first failing step ends it.
  (cd "$src" && "$builder" "$src" "$prefix") >"$log" 2>&1 &
  if ! wait $!; then
    echo "deps-windows: building $package failed; the last lines of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  touch "$prefix/.complete"
  rm -rf "$src" "$log"
}

# libcrypto and libssl only (build_libs): no programs, tests, engines or
# modules.
build_openssl() {
  local src=$1 prefix=$2
  CC=gcc-posix ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib \
    no-shared no-module no-tests no-engine no-dso no-legacy
  nice make -j"$jobs" build_libs
  make install_dev
}

# HTTP and HTTPS through OpenSSL (the Windows root store too, on request), with
# proxies, cookies and forms; every other protocol and library left out.
build_curl() {
  local src=$1 prefix=$2
  cmake -S . -B _build "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$sysroot;$openssl_prefix" -DOPENSSL_ROOT_DIR="$openssl_prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FILE=ON \
    -DCURL_DISABLE_FTP=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_MQTT=ON \
    -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_SMTP=ON \
    -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_TFTP=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  nice cmake --build _build -j"$jobs"
  cmake --install _build
}

build_libpng() {
  local src=$1 prefix=$2
  cmake -S . -B _build "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_FILES=ON -DPNG_BUILD_ZLIB=OFF
  nice cmake --build _build -j"$jobs"
  cmake --install _build
}

build_utf8proc() {
  local src=$1 prefix=$2
  cmake -S . -B _build "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" -DUTF8PROC_ENABLE_TESTING=OFF
  nice cmake --build _build -j"$jobs"
  cmake --install _build
}

# fmt is used header-only; its library is built too because its package
# configuration names it.
build_fmt() {
  local src=$1 prefix=$2
  cmake -S . -B _build "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_FUZZ=OFF
  nice cmake --build _build -j"$jobs"
  cmake --install _build
}

build_googletest() {
  local src=$1 prefix=$2
  cmake -S . -B _build "${cmake_cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=ON -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF
  nice cmake --build _build -j"$jobs"
  cmake --install _build
}

build_from_source openssl build_openssl
openssl_prefix=${prefixes[-1]}
build_from_source curl build_curl
build_from_source libpng1.6 build_libpng
build_from_source utf8proc build_utf8proc
build_from_source fmtlib build_fmt
build_from_source googletest build_googletest

# --- Header-only libraries from the installed Debian packages --------------

# copy_headers PACKAGE: the package's headers and CMake configuration (it is
# architecture-independent) into DEPS_DIR/PACKAGE-VERSION.
copy_headers() {
  local package=$1 version prefix file
  version=$(dpkg-query -W -f='${Version}' "$package")
  prefix=$(prefix_of "$package" "${version#*:}")
  prefixes+=("$prefix")
  [[ -e $prefix/.complete ]] && return 0
  rm -rf "$prefix"
  while read -r file; do
    case $file in
      /usr/include/* | /usr/share/cmake/* | /usr/share/pkgconfig/*)
        if [[ -f $file ]]; then
          mkdir -p "$prefix/$(dirname "${file#/usr/}")"
          cp "$file" "$prefix/${file#/usr/}"
        fi
        ;;
    esac
  done < <(dpkg -L "$package")
  touch "$prefix/.complete"
}
copy_headers nlohmann-json3-dev
copy_headers libexpected-dev

# --- What the toolchain file reads ------------------------------------------

{
  echo "# Written by scripts/deps-windows.sh: the library builds for Windows."
  echo "set(TAVIK_WINDOWS_PREFIXES"
  for p in "${prefixes[@]}"; do echo "  \"$p\""; done
  echo ")"
} >"$deps_dir/prefixes.cmake.new"
mv "$deps_dir/prefixes.cmake.new" "$deps_dir/prefixes.cmake"
rmdir "$deps_dir/src" 2>/dev/null || true
echo "deps-windows: ready ($deps_dir)"
