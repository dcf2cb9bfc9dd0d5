#!/usr/bin/env bash
# Prepares this machine for the tests, idempotently: the local account that the
# session tests log in to through their own loopback sshd, and the directory
# that sshd needs for privilege separation. Nothing else is changed.
#
# The account gets a random password, generated here once and kept readable by
# root only in $PASSWORD_FILE; no password is written into the source tree.
set -euo pipefail

ACCOUNT=sylvenet-test
STATE_DIR=/var/lib/sylvenet-test
PASSWORD_FILE=$STATE_DIR/password

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO="sudo -n"
  else
    echo "test-env: root or password-less sudo is needed to prepare the test account" >&2
    exit 1
  fi
fi

# sshd refuses to start without its privilege-separation directory; the
# package's service would create it, but that service stays off here.
[ -d /run/sshd ] || $SUDO install -d -m 0755 /run/sshd

set_password=0
if ! getent passwd "$ACCOUNT" >/dev/null; then
  $SUDO useradd --system --create-home --home-dir "$STATE_DIR/home" \
    --shell /bin/sh --comment "Sylvenet session tests" "$ACCOUNT"
  set_password=1
fi

if ! $SUDO test -s "$PASSWORD_FILE"; then
  $SUDO install -d -m 0755 "$STATE_DIR"
  password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=\n')
  password=${password:0:24}
  printf '%s\n' "$password" | $SUDO sh -c 'umask 077; cat > "$1"' sh "$PASSWORD_FILE"
  set_password=1
fi

if [ "$set_password" = 1 ]; then
  printf '%s:%s\n' "$ACCOUNT" "$($SUDO cat "$PASSWORD_FILE" | head -n 1)" | $SUDO chpasswd
fi
