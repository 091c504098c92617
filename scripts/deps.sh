#!/usr/bin/env bash
# Installs the Debian packages that building and testing tavik need, when
# any is missing, and checks that Node.js is new enough for Vite 8.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates
  libssl-dev openssl libcurl4-openssl-dev zlib1g-dev libpng-dev libutf8proc-dev
  nlohmann-json3-dev libfmt-dev libexpected-dev libsecret-1-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev
  gnome-keyring dbus libsecret-tools libnss3-tools
  chromium xdg-utils
  zip unzip python3 hyperfine time clang-format shellcheck
)

# shellcheck source=lib/apt-install.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/apt-install.sh"
apt_install_missing deps "${packages[@]}"

# Node.js and npm come with the machine; Debian's are too old for Vite 8 and
# must not replace them.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "deps: Node.js 20.19 or newer with npm is required (not found on PATH)." >&2
  exit 1
fi
node_version=$(node --version | sed 's/^v//')
IFS=. read -r major minor _ <<<"$node_version"
if (( major < 20 || (major == 20 && minor < 19) )); then
  echo "deps: Node.js 20.19 or newer is required for Vite 8; found v$node_version." >&2
  exit 1
fi
