#!/usr/bin/env bash
# Runs a command on a private session bus whose Secret Service takes every call
# and answers none, as a hung keyring daemon would. The user's own bus and
# keyring are never touched.
#
#   with-silent-service.sh SERVICE_PROGRAM COMMAND [ARGUMENT...]
#
# SERVICE_PROGRAM is sylvenet_refusing_secret_service. The command sees the
# service's call log (one line per call it got) in
# SYLVENET_TEST_SILENT_SERVICE_LOG, and exits with its own status.
set -euo pipefail

if [ "${SYLVENET_SILENT_STAGE:-}" != inner ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/sylvenet-silent.XXXXXX")
  trap 'rm -rf "$dir"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$dir/bus"
  export HOME="$dir" XDG_DATA_HOME="$dir" XDG_CONFIG_HOME="$dir" XDG_CACHE_HOME="$dir" XDG_RUNTIME_DIR="$dir"
  unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL GNOME_KEYRING_PID DISPLAY WAYLAND_DISPLAY
  # No service folders: nothing may be started by bus activation in place of
  # the silent service, least of all a keyring daemon that answers.
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  export SYLVENET_SILENT_STAGE=inner SYLVENET_SILENT_DIR="$dir"
  status=0
  # The bus daemon's own messages go to a file; the command keeps stderr (3).
  dbus-run-session --config-file="$dir/bus.conf" -- bash "$0" "$@" 3>&2 2>"$dir/bus.log" || status=$?
  if [ "$status" -ne 0 ] && [ -s "$dir/bus.log" ]; then
    sed 's/^/  bus: /' "$dir/bus.log" >&2
  fi
  exit "$status"
fi

exec 2>&3 3>&-

dir=$SYLVENET_SILENT_DIR
unset SYLVENET_SILENT_STAGE SYLVENET_SILENT_DIR
service=$1
shift

# The service ends by itself when the bus goes away with the command.
"$service" --silent "$DBUS_SESSION_BUS_ADDRESS" "$dir/calls.log" >"$dir/service.out" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '^ready$' "$dir/service.out" 2>/dev/null && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "with-silent-service.sh: the service ended before it was ready:" >&2
    sed 's/^/  /' "$dir/service.out" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^ready$' "$dir/service.out"; then
  echo "with-silent-service.sh: the service was not ready within 10 s" >&2
  exit 1
fi

export SYLVENET_TEST_SILENT_SERVICE_LOG="$dir/calls.log"
exec "$@"
