#!/usr/bin/env bash
# Installs the Debian packages that the release builds and their checks need
# (on top of scripts/deps.sh), when any is missing.
set -euo pipefail
"$(dirname "${BASH_SOURCE[0]}")/deps.sh"

packages=(
  debootstrap qemu-user g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
  autoconf automake libtool dpkg-dev patch
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "release-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
