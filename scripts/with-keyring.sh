#!/usr/bin/env bash
# Runs a test program with a fresh HOME inside a private D-Bus session that has
# an unlocked gnome-keyring, so the credential store is the real Secret Service.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/with-test-home.sh" dbus-run-session -- bash -c '
  set -e
  echo tessaly-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  eval "$(echo tessaly-test | gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  exec "$@"' bash "$@"
