#!/usr/bin/env bash
# Installs the Debian packages that the release builds and their checks need
# (on top of scripts/deps.sh), when any is missing.
set -euo pipefail
"$(dirname "${BASH_SOURCE[0]}")/deps.sh"

packages=(
  debootstrap qemu-user g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
  autoconf automake libtool dpkg-dev patch
)
# shellcheck source=lib/apt-install.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/apt-install.sh"
apt_install_missing release-deps "${packages[@]}"
