# shellcheck shell=bash
# Packages of a named Debian suite (the older release whose glibc the release
# binaries target), source and binary, with their own private apt state.
#
# Fetches a Debian source package into a cache folder keyed by its version,
# with a private source list: the machine's own apt configuration is neither
# read nor changed. Sourced by the release and dependency scripts.
#
#   debian_source_fetch PACKAGE SUITE CACHE   -> prints the unpacked folder
#
# The unpacked tree lives at CACHE/src/PACKAGE-VERSION; a second call for the
# same suite finds it there and downloads nothing (the package index is
# refreshed at most once a day).

DEBIAN_SOURCE_MIRROR=${DEBIAN_SOURCE_MIRROR:-http://deb.debian.org/debian}

# Private apt options for one suite: its own source list, index and archive.
_debian_source_apt() {
  local suite=$1 cache=$2
  local dir="$cache/apt/$suite"
  mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/etc"
  printf 'deb-src %s %s main\n' "$DEBIAN_SOURCE_MIRROR" "$suite" >"$dir/etc/sources.list"
  printf '%s\n' \
    -o "Dir::Etc::SourceList=$dir/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null" \
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir" -o "Dir::Cache::Archives=$dir/archives" \
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root"
}

# The version of PACKAGE's source in SUITE, from the private index.
debian_source_version() {
  local package=$1 suite=$2 cache=$3
  local -a opts
  mapfile -t opts < <(_debian_source_apt "$suite" "$cache")
  local dir="$cache/apt/$suite"
  if [[ -z $(find "$dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null) ]]; then
    apt-get "${opts[@]}" -qq update >&2 || return 1
  fi
  apt-cache "${opts[@]}" showsrc "$package" 2>/dev/null |
    awk -v p="$package" '$1=="Package:"{ours=($2==p)} ours && $1=="Version:"{print $2; exit}'
}

debian_source_fetch() {
  local package=$1 suite=$2 cache=$3
  local version
  version=$(debian_source_version "$package" "$suite" "$cache") || return 1
  [[ -n $version ]] || { echo "debian-source: no source package $package in $suite" >&2; return 1; }
  local upstream=${version#*:}
  local tree="$cache/src/$package-$upstream"
  if [[ ! -f $tree/.unpacked ]]; then
    local -a opts
    mapfile -t opts < <(_debian_source_apt "$suite" "$cache")
    local work="$cache/src/.get-$package-$upstream"
    rm -rf "$work" "$tree" && mkdir -p "$work"
    (cd "$work" && apt-get "${opts[@]}" -qq source "$package=$version" >&2) || return 1
    local unpacked
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
    mv "$unpacked" "$tree" && rm -rf "$work"
    touch "$tree/.unpacked"
  fi
  printf '%s\n' "$tree"
}

# Downloads a binary package of SUITE for ARCH into CACHE/debs/SUITE-ARCH
# (kept there: the file name carries the version) and prints its path.
#
#   debian_binary_fetch PACKAGE SUITE ARCH CACHE
debian_binary_fetch() {
  local package=$1 suite=$2 arch=$3 cache=$4
  local dir="$cache/apt/$suite-$arch" debs="$cache/debs/$suite-$arch"
  mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/etc" "$debs"
  printf 'deb [arch=%s] %s %s main\n' "$arch" "$DEBIAN_SOURCE_MIRROR" "$suite" >"$dir/etc/sources.list"
  local -a opts=(
    -o "Dir::Etc::SourceList=$dir/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir" -o "Dir::State::status=/dev/null"
    -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root"
  )
  if [[ -z $(find "$dir/lists" -maxdepth 1 -name '*Packages*' -mtime -1 2>/dev/null) ]]; then
    apt-get "${opts[@]}" -qq update >&2 || return 1
  fi
  local version file
  version=$(apt-cache "${opts[@]}" show "$package:$arch" 2>/dev/null | awk '$1=="Version:"{print $2; exit}')
  [[ -n $version ]] || { echo "debian-source: no package $package for $arch in $suite" >&2; return 1; }
  file=$(find "$debs" -maxdepth 1 -name "${package}_${version#*:}_*.deb" | head -n1)
  if [[ -z $file ]]; then
    (cd "$debs" && apt-get "${opts[@]}" -qq download "$package:$arch=$version" >&2) || return 1
    file=$(find "$debs" -maxdepth 1 -name "${package}_${version#*:}_*.deb" | head -n1)
  fi
  printf '%s\n' "$file"
}
