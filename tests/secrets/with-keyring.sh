#!/usr/bin/env bash
# Runs a command against a Secret Service of its own: a private session bus and
# a gnome-keyring daemon whose keyrings live in a throwaway folder, unlocked
# with a throwaway password. The user's own bus and keyring are never touched.
#
#   with-keyring.sh COMMAND [ARGUMENT...]
#
# The command sees SYLVENET_TEST_KEYRING=1 and the keyring's password in
# SYLVENET_TEST_KEYRING_PASSWORD, and exits with its own status.
set -euo pipefail

if [ "${SYLVENET_KEYRING_STAGE:-}" != inner ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/sylvenet-keyring.XXXXXX")
  trap 'rm -rf "$dir"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$dir/data" "$dir/config" "$dir/cache"
  mkdir -m 700 "$dir/run"
  # Keyring files, control socket and anything else a daemon writes go here.
  export HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
         XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run"
  # No way back to the user's session: no bus, no running keyring daemon, and
  # no display a prompt could appear on.
  unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL GNOME_KEYRING_PID \
        DISPLAY WAYLAND_DISPLAY
  export SYLVENET_KEYRING_STAGE=inner SYLVENET_KEYRING_DIR="$dir"
  status=0
  # The bus daemon's own messages go to a file; the command keeps stderr (3).
  dbus-run-session -- bash "$0" "$@" 3>&2 2>"$dir/bus.log" || status=$?
  if [ "$status" -ne 0 ] && [ -s "$dir/bus.log" ]; then
    sed 's/^/  bus: /' "$dir/bus.log" >&2
  fi
  exit "$status"
fi

exec 2>&3 3>&-
dir=$SYLVENET_KEYRING_DIR
unset SYLVENET_KEYRING_STAGE SYLVENET_KEYRING_DIR

fail() {
  echo "with-keyring.sh: $*" >&2
  [ -s "$dir/daemon.log" ] && sed 's/^/  gnome-keyring-daemon: /' "$dir/daemon.log" >&2
  exit 1
}

bus_call() {
  dbus-send --session --print-reply=literal --reply-timeout=2000 "$@"
}

password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
printf '%s' "$password" |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/daemon.log" 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true' EXIT

# Wait for the daemon to own the name. Asking the bus (not the service) keeps
# bus activation from starting a second daemon meanwhile.
owned=0
for _ in $(seq 100); do
  if bus_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
    owned=1
    break
  fi
  kill -0 "$daemon" 2>/dev/null || fail "the daemon ended before it offered the Secret Service"
  sleep 0.1
done
[ "$owned" = 1 ] || fail "the daemon did not offer the Secret Service within 10 s"

# The login keyring, made and unlocked with the password, is the default
# collection; wait until the daemon says so.
ready=0
for _ in $(seq 50); do
  default=$(bus_call --dest=org.freedesktop.secrets /org/freedesktop/secrets \
              org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | tr -d ' ') || default=
  case "$default" in
    /org/freedesktop/secrets/collection/*)
      if bus_call --dest=org.freedesktop.secrets "$default" org.freedesktop.DBus.Properties.Get \
           string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q false; then
        ready=1
        break
      fi
      ;;
  esac
  sleep 0.1
done
[ "$ready" = 1 ] || fail "no unlocked default collection (alias default: '$default')"

# The tests lock the keyring and unlock it again with this password.
export SYLVENET_TEST_KEYRING=1 SYLVENET_TEST_KEYRING_PASSWORD="$password"
status=0
"$@" || status=$?
exit "$status"
