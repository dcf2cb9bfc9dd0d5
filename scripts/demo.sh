#!/usr/bin/env bash
# make demo: the program against two switch stacks that run on this machine.
# Starts the switch simulator twice (two units, a few VLANs, named ports, MAC,
# ARP and LLDP tables from scripts/demo-stack/; the second stack under a host
# name of its own), each behind a private sshd on 127.0.0.1, writes a
# throwaway home folder whose only site holds both stacks, prints user and
# password, and opens the program with that home folder and a keyring of its
# own. Each host key is asked at the stack's first read, as with a real
# switch; then "Vorschau – alle Stacks" and "Anwenden – alle Stacks ..."
# work on both. When the program ends (or this script is stopped), the
# servers, the home folder and the keyring are removed.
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
stack2=$(mktemp -d /tmp/sylvenet-demo-stack.XXXXXX)
home=$(mktemp -d /tmp/sylvenet-demo-home.XXXXXX)
cleanup() {
  "$run_sshd" stop "$stack" --remove >/dev/null 2>&1 || true
  "$run_sshd" stop "$stack2" --remove >/dev/null 2>&1 || true
  rm -rf -- "$home"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Should this script be killed outright, the watchdog still stops the servers.
port=$("$run_sshd" start "$stack" "$simulator" --owner-pid $$)
port2=$("$run_sshd" start "$stack2" "$simulator" --owner-pid $$)

# Each stack's running configuration (rewritten in place: the simulator's
# account changes it) and its four tables; the second stack differs in its
# host name and stack MAC.
cat "$stackfiles/running-config.txt" >"$stack/state"
sed -e 's/^hostname Demo-Stack$/hostname Demo-Stack-2/' -e 's/^stack mac 609c\.9f1d\.4a00$/stack mac 609c.9f1d.5b00/' \
  "$stackfiles/running-config.txt" >"$stack2/state"
for table in interfaces-brief mac-address arp lldp; do
  install -m 0644 "$stackfiles/$table.txt" "$stack/state.$table"
  install -m 0644 "$stackfiles/$table.txt" "$stack2/state.$table"
done

password=$($SUDO cat "$password_file" | head -n 1)
fingerprint=$(cat "$stack/fingerprint.ed25519")
fingerprint2=$(cat "$stack2/fingerprint.ed25519")

(umask 077 && mkdir -p "$home/SylvenetConfig/Standorte")
"$sitetool" "$home/SylvenetConfig/Standorte" 127.0.0.1 "$port" "$account" "$port2" >/dev/null

cat <<INFO

Sylvenet-Demo: Standort "Demo-Standort" mit zwei Stacks (Simulatoren auf 127.0.0.1)
  "Demo-Stack"   Port $port, Hostkey $fingerprint
  "Demo-Stack 2" Port $port2, Hostkey $fingerprint2
  Benutzer: $account
  Passwort: $password
Je Stack: auswählen, das Passwort ins Passwortfeld eingeben, "Vom Switch lesen"
(der Hostkey wird dabei abgefragt). Danach wirken "Vorschau – alle Stacks" und
"Anwenden – alle Stacks ..." auf beide Stacks.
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
