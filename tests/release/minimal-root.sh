#!/usr/bin/env bash
# A minimal Debian root of the glibc floor's release for the release checks:
# debootstrap --variant=minbase, plus the openssl program (init makes the
# localhost certificate with it). No libcurl. Cached: a second call reuses it.
#   tests/release/minimal-root.sh DIR [SUITE]
set -euo pipefail
# shellcheck source=../../scripts/lib/floor-suite.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/floor-suite.sh"
dir=$1 suite=${2:-$floor_suite}
mirror=${DEBIAN_SOURCE_MIRROR:-http://deb.debian.org/debian}
if [[ ! -f $dir/.ready ]]; then
  rm -rf "$dir" && mkdir -p "$(dirname "$dir")"
  debootstrap --variant=minbase --include=openssl "$suite" "$dir" "$mirror" >"$dir.log" 2>&1 ||
    { tail -n 20 "$dir.log" >&2; exit 1; }
  # As a container runtime provides it.
  printf '127.0.0.1 localhost\n::1 localhost\n' >"$dir/etc/hosts"
  touch "$dir/.ready"
fi
# The point of the root: nothing of libcurl in it.
if find "$dir/usr/lib" "$dir/lib" -name 'libcurl*' 2>/dev/null | grep -q .; then
  echo "minimal-root: $dir holds a libcurl" >&2
  exit 1
fi
