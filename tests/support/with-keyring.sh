#!/bin/sh
# Runs a command inside a private D-Bus session bus with a throwaway, unlocked
# gnome-keyring as the Secret Service, so credential tests never touch the
# developer's own keyring.
#
#   tests/support/with-keyring.sh [--activate-only] PROGRAM [ARGS...]
#
# --activate-only starts no daemon: the bus starts gnome-keyring on demand,
# which then has no keyring at all and no display to ask for one on.
#
# The daemon takes its environment from the bus, so the temporary runtime and
# data folders are set before the bus starts. The first call waits until
# org.freedesktop.secrets has an owner; without the wait a client may race the
# daemon and D-Bus activation starts a second one.
set -eu

if [ "${TAVIK_KEYRING_STAGE:-}" != inner ]; then
  mode=unlocked
  if [ "${1:-}" = --activate-only ]; then
    mode=activate
    shift
  fi
  [ "$#" -ge 1 ] || { echo "usage: $0 [--activate-only] PROGRAM [ARGS...]" >&2; exit 2; }
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavik-keyring.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  trap 'exit 130' INT TERM
  mkdir -m 0700 "$tmp/run" "$tmp/data" "$tmp/config"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY \
    XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
    TAVIK_KEYRING_STAGE=inner TAVIK_KEYRING_MODE="$mode" dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

mode=$TAVIK_KEYRING_MODE
unset TAVIK_KEYRING_STAGE TAVIK_KEYRING_MODE
[ "$mode" = activate ] && exec "$@"

printf '%s' "throwaway-keyring-password" |
  gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null

tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ]; then
    echo "with-keyring.sh: org.freedesktop.secrets has no owner after 10 s" >&2
    exit 1
  fi
  sleep 0.1
done

exec "$@"
