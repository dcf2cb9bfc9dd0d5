#!/usr/bin/env bash
# make demo: the program against a switch stack that runs on this machine.
# Starts the switch simulator (two units, a few VLANs, named ports, MAC, ARP
# and LLDP tables from scripts/demo-stack/) behind a private sshd on
# 127.0.0.1, writes a throwaway home folder whose only site has one stack
# pointing at it, prints user and password, and opens the program with that
# home folder and a keyring of its own. The host key is asked at the first
# read, as with a real switch. When the program ends (or this script is
# stopped), the server, the home folder and the keyring are removed.
#
#   scripts/demo.sh [BUILD_DIR]
#
# Needs root or password-less sudo for the sshd (like the session tests).
set -euo pipefail

build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$build" in /*) ;; *) build=$root/$build ;; esac

app=$build/app/sylvenet
simulator=$build/tests/switchsim/sylvenet_switchsim
sitetool=$build/tests/switchsim/sylvenet_demo_site
run_sshd=$root/tests/switchsim/run-sshd.sh
with_keyring=$root/tests/secrets/with-keyring.sh
stackfiles=$root/scripts/demo-stack
account=sylvenet-test
password_file=/var/lib/sylvenet-test/password

die() { echo "demo: $*" >&2; exit 1; }

for f in "$app" "$simulator" "$sitetool"; do
  [ -x "$f" ] || die "$f fehlt - zuerst bauen (make build)."
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1 || ! sudo -n true 2>/dev/null; then
    die "der lokale sshd braucht root oder sudo ohne Passwort."
  fi
  SUDO="sudo -n"
fi

# The account the simulator's sshd lets in, made once (as for the tests).
if ! getent passwd "$account" >/dev/null || ! $SUDO test -s "$password_file"; then
  "$root/scripts/test-env.sh"
fi

stack=$(mktemp -d /tmp/sylvenet-demo-stack.XXXXXX)
home=$(mktemp -d /tmp/sylvenet-demo-home.XXXXXX)
cleanup() {
  "$run_sshd" stop "$stack" --remove >/dev/null 2>&1 || true
  rm -rf -- "$home"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Should this script be killed outright, the watchdog still stops the server.
port=$("$run_sshd" start "$stack" "$simulator" --owner-pid $$)

# The stack's running configuration (rewritten in place: the simulator's
# account changes it) and its four tables.
cat "$stackfiles/running-config.txt" >"$stack/state"
for table in interfaces-brief mac-address arp lldp; do
  install -m 0644 "$stackfiles/$table.txt" "$stack/state.$table"
done

password=$($SUDO cat "$password_file" | head -n 1)
fingerprint=$(cat "$stack/fingerprint.ed25519")

(umask 077 && mkdir -p "$home/SylvenetConfig/Standorte")
"$sitetool" "$home/SylvenetConfig/Standorte" 127.0.0.1 "$port" "$account" >/dev/null

cat <<INFO

Sylvenet-Demo: Standort "Demo-Standort", Stack "Demo-Stack" (Simulator auf 127.0.0.1, Port $port)
  Benutzer: $account
  Passwort: $password
  Hostkey:  $fingerprint (wird beim ersten "Vom Switch lesen" abgefragt)
Das Passwort ins Passwortfeld eingeben, dann "Vom Switch lesen".
Beim Beenden des Programms wird alles wieder entfernt.

INFO

# The keyring wrapper keeps the user's own keyring out of the demo; it hides
# the display, which the program gets back here.
show=()
[ -n "${DISPLAY:-}" ] && show+=("DISPLAY=$DISPLAY")
[ -n "${WAYLAND_DISPLAY:-}" ] && show+=("WAYLAND_DISPLAY=$WAYLAND_DISPLAY")
[ -n "${XDG_RUNTIME_DIR:-}" ] && show+=("XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR")
# X finds its cookie under the home folder unless told otherwise.
xauth=${XAUTHORITY:-${HOME:-}/.Xauthority}
[ -n "${DISPLAY:-}" ] && [ -r "$xauth" ] && show+=("XAUTHORITY=$xauth")
status=0
"$with_keyring" env HOME="$home" "${show[@]+"${show[@]}"}" "$app" || status=$?
exit "$status"
