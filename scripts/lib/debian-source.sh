# shellcheck shell=bash
# Fetches Debian source packages through a private apt configuration, so that
# neither the system's sources lists nor its package lists are touched.
# Source it, then:
#
#   debian_source_init DIR             private apt state under DIR (lists, archives)
#   debian_source_fetch NAME           downloads the newest version the archive
#                                      serves (once) and prints it (no epoch)
#   debian_source_unpack NAME VERSION DEST
#                                      unpacks it, patches applied, into DEST
#
# The lists are fetched once and refreshed when older than a week or when
# DEBIAN_SOURCE_REFRESH=1, so a second run needs no network for versions it
# has already built.

debian_source_init() {
  local dir=$1
  DEBIAN_SOURCE_DIR=$(mkdir -p "$dir" && cd "$dir" && pwd)
  mkdir -p "$DEBIAN_SOURCE_DIR"/{lists/partial,cache/archives/partial,state,etc/sources.list.d,etc/preferences.d}

  # The suites of the running release, as source lists.
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}")
  cat >"$DEBIAN_SOURCE_DIR/etc/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $codename-security main
EOF
  cat >"$DEBIAN_SOURCE_DIR/apt.conf" <<EOF
Dir::Etc::sourcelist "$DEBIAN_SOURCE_DIR/etc/sources.list";
Dir::Etc::sourceparts "$DEBIAN_SOURCE_DIR/etc/sources.list.d";
Dir::Etc::preferences "$DEBIAN_SOURCE_DIR/etc/preferences";
Dir::Etc::preferencesparts "$DEBIAN_SOURCE_DIR/etc/preferences.d";
Dir::State "$DEBIAN_SOURCE_DIR/state";
Dir::State::lists "$DEBIAN_SOURCE_DIR/lists";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$DEBIAN_SOURCE_DIR/cache";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
APT::Sandbox::User "$(id -un)";
Acquire::Languages "none";
APT::Get::Only-Source "true";
EOF

  local stamp="$DEBIAN_SOURCE_DIR/lists/.updated"
  if [[ ${DEBIAN_SOURCE_REFRESH:-0} == 1 || ! -e $stamp || -n $(find "$stamp" -mtime +7 2>/dev/null) ]]; then
    echo "debian-source: fetching the source package lists"
    APT_CONFIG="$DEBIAN_SOURCE_DIR/apt.conf" apt-get update -qq >/dev/null
    touch "$stamp"
  fi
}

debian_source_apt() {
  APT_CONFIG="$DEBIAN_SOURCE_DIR/apt.conf" "$@"
}

# The versions of NAME in the lists, newest first.
debian_source_versions() {
  local name=$1
  debian_source_apt apt-cache showsrc "$name" 2>/dev/null |
    awk -v name="$name" '/^Package: / { p = $2 } /^Version: / && p == name { print $2 }' |
    sort -u | sort -r -V
}

# Downloads NAME (the newest version the archive serves: a suite's lists may
# name a version its pool does not hold) into the private cache unless it is
# there already, and prints that version without its epoch.
debian_source_fetch() {
  local name=$1 version plain dir
  while read -r version; do
    plain=${version#*:}
    dir="$DEBIAN_SOURCE_DIR/sources/${name}_$plain"
    if [[ -e $dir/.complete ]]; then
      echo "$plain"
      return 0
    fi
    # A version the pool lacked is not asked for again until the lists change.
    local missing="$dir.missing"
    [[ -e $missing && $missing -nt $DEBIAN_SOURCE_DIR/lists/.updated ]] && continue
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && debian_source_apt apt-get source -qq --download-only "$name=$version" >/dev/null 2>&1); then
      touch "$dir/.complete"
      echo "$plain"
      return 0
    fi
    rm -rf "$dir"
    touch "$missing"
  done < <(debian_source_versions "$name")
  echo "debian-source: the archive serves no version of the source package $name" >&2
  return 1
}

# Unpacks a fetched NAME VERSION, with Debian's patches applied, into DEST
# (replaced when it exists).
debian_source_unpack() {
  local name=$1 version=$2 dest=$3 dsc
  dsc=$(find "$DEBIAN_SOURCE_DIR/sources/${name}_$version" -maxdepth 1 -name '*.dsc' | head -n 1)
  [[ -n $dsc ]] || {
    echo "debian-source: $name $version has not been fetched" >&2
    return 1
  }
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  # dpkg-source puts the upstream tarballs beside the tree it unpacks: a
  # folder of its own keeps them out of DEST's parent.
  local work
  work=$(mktemp -d "$DEBIAN_SOURCE_DIR/unpack.XXXXXX")
  if ! dpkg-source --no-check -x "$dsc" "$work/tree" >/dev/null; then
    rm -rf "$work"
    return 1
  fi
  mv "$work/tree" "$dest"
  rm -rf "$work"
}
