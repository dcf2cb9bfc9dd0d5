#!/usr/bin/env bash
# A private OpenSSH server on 127.0.0.1 whose only command is the switch
# simulator: the session tests, the benchmark and the demo stack use it.
#
#   run-sshd.sh start DIR SIMULATOR [--port N] [--hostkeys ed25519,rsa]
#                     [--config-line "Keyword value"]... [--owner-pid PID]
#       Sets DIR up (host keys made for this run, sshd_config, the simulator
#       and its wrapper, empty state, options and transcript files), starts
#       `sshd -D -e` in the background and prints the port once it listens.
#       --hostkeys    host keys that sshd offers (default both, ed25519 first)
#       --config-line an extra sshd_config line (e.g. to narrow the algorithms)
#       --owner-pid   stop the server and remove DIR as soon as that process
#                     is gone, also when it never calls "stop" (a crash)
#   run-sshd.sh stop DIR [--remove]
#       Stops that server and the connections it still serves; --remove also
#       deletes DIR.
#
# Files in DIR afterwards: port, sshd.pid, sshd.log, fingerprint.ed25519 and
# fingerprint.rsa ("SHA256:..." as ssh-keygen prints it), account (the login
# user), and the simulator's files: state (running configuration),
# state.interfaces-brief, state.mac-address, state.arp, state.lldp, options
# (key=value lines, read when a connection starts) and transcript. The
# simulator's options and file formats are described at the top of
# SwitchSim.cpp. A connection that asks for the remote command "cat-state"
# gets the state file printed by cat instead (the benchmark's floor).
#
# The login account is the one scripts/test-env.sh prepares; its password is
# in /var/lib/sylvenet-test/password (root only). Needs root (or sudo -n).
set -euo pipefail

ACCOUNT=sylvenet-test
SSHD=/usr/sbin/sshd

die() { echo "run-sshd: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null ||
    die "root or password-less sudo is needed to run sshd"
  exec sudo -n -- /bin/bash "$0" "$@"
fi

# A process that ended but was not reaped yet (its parent is init) counts as gone.
alive() {
  [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

stop_server() {
  local dir=$1 pid children
  [ -f "$dir/sshd.pid" ] || return 0
  pid=$(cat "$dir/sshd.pid")
  # Only a process that is still this directory's sshd is signalled.
  if [ -n "$pid" ] && grep -qs -- "$dir/sshd_config" "/proc/$pid/cmdline"; then
    # The connection processes are the listener's children; ending them
    # hangs up the simulators behind them.
    children=$(ps -o pid= --ppid "$pid" 2>/dev/null || true)
    kill -TERM "$pid" 2>/dev/null || true
    for c in $children; do kill -TERM "$c" 2>/dev/null || true; done
    for _ in $(seq 1 250); do
      alive "$pid" || break
      sleep 0.02
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/sshd.pid"
}

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: run-sshd.sh start|stop DIR ..."

case "$cmd" in
stop)
  [ -d "$dir" ] || exit 0
  dir=$(cd "$dir" && pwd)
  stop_server "$dir"
  if [ "${3:-}" = "--remove" ]; then rm -rf -- "$dir"; fi
  exit 0
  ;;
start) ;;
*) die "unknown command: $cmd" ;;
esac

simulator=${3:-}
[ -x "$simulator" ] || die "simulator not executable: $simulator"
shift 3
port=""
hostkeys="ed25519,rsa"
owner=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
  --port) port=$2; shift 2 ;;
  --hostkeys) hostkeys=$2; shift 2 ;;
  --config-line) extra+=("$2"); shift 2 ;;
  --owner-pid) owner=$2; shift 2 ;;
  *) die "unknown option: $1" ;;
  esac
done

getent passwd "$ACCOUNT" >/dev/null || die "account $ACCOUNT missing: run scripts/test-env.sh"
[ -d /run/sshd ] || install -d -m 0755 /run/sshd
mkdir -p -- "$dir"
dir=$(cd "$dir" && pwd)
case "$dir" in *[[:space:]]*) die "the directory must not contain blanks: $dir" ;; esac
# The simulator runs as the test account: it must reach this directory.
chmod 0755 "$dir"

for t in ed25519 rsa; do
  rm -f "$dir/ssh_host_${t}_key" "$dir/ssh_host_${t}_key.pub"
  if [ "$t" = rsa ]; then
    ssh-keygen -q -t rsa -b 2048 -N '' -C sylvenet-test-host -f "$dir/ssh_host_rsa_key"
  else
    ssh-keygen -q -t ed25519 -N '' -C sylvenet-test-host -f "$dir/ssh_host_ed25519_key"
  fi
  ssh-keygen -lf "$dir/ssh_host_${t}_key.pub" -E sha256 | awk '{print $2}' >"$dir/fingerprint.$t"
done

install -m 0755 "$simulator" "$dir/switchsim"
cat >"$dir/switch.sh" <<EOF
#!/bin/sh
# A remote command "cat-state" prints the state file as it is: the benchmark's
# floor for reading through ssh without the simulator's command line.
if [ "\${SSH_ORIGINAL_COMMAND:-}" = cat-state ]; then exec cat "$dir/state"; fi
exec "$dir/switchsim" --state "$dir/state" --transcript "$dir/transcript" --options "$dir/options"
EOF
chmod 0755 "$dir/switch.sh"
for f in state options transcript; do
  [ -e "$dir/$f" ] || : >"$dir/$f"
  chmod 0666 "$dir/$f"
done
echo "$ACCOUNT" >"$dir/account"

write_config() {
  {
    echo "Port $1"
    echo "ListenAddress 127.0.0.1"
    echo "AddressFamily inet"
    IFS=, read -ra keys <<<"$hostkeys"
    for k in "${keys[@]}"; do echo "HostKey $dir/ssh_host_${k}_key"; done
    cat <<EOF
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
HostbasedAuthentication no
PermitEmptyPasswords no
PermitRootLogin no
AllowUsers $ACCOUNT
AuthorizedKeysFile none
ForceCommand $dir/switch.sh
PermitTTY yes
AllowTcpForwarding no
AllowStreamLocalForwarding no
AllowAgentForwarding no
X11Forwarding no
PermitTunnel no
PermitUserEnvironment no
PermitUserRC no
PrintMotd no
PrintLastLog no
UseDNS no
MaxStartups 100:30:200
LoginGraceTime 60
LogLevel INFO
EOF
    for l in "${extra[@]+"${extra[@]}"}"; do echo "$l"; done
  } >"$dir/sshd_config"
}

started=0
for attempt in $(seq 1 20); do
  p=${port:-$((20000 + (RANDOM * 32768 + RANDOM) % 40000))}
  write_config "$p"
  "$SSHD" -t -f "$dir/sshd_config" 2>"$dir/sshd.log" || die "sshd_config refused: $(cat "$dir/sshd.log")"
  : >"$dir/sshd.log"
  setsid "$SSHD" -D -e -f "$dir/sshd_config" </dev/null >>"$dir/sshd.log" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/sshd.pid"
  for _ in $(seq 1 200); do
    if grep -q "Server listening on 127.0.0.1 port $p" "$dir/sshd.log"; then started=1; break; fi
    alive "$pid" || break
    sleep 0.05
  done
  if [ "$started" = 1 ]; then port=$p; break; fi
  stop_server "$dir"
  [ -z "$port" ] || die "sshd did not start on port $port: $(cat "$dir/sshd.log")"
done
[ "$started" = 1 ] || die "sshd did not start: $(cat "$dir/sshd.log")"
echo "$port" >"$dir/port"

if [ -n "$owner" ]; then
  # Cleans up after an owner that ended without "stop".
  setsid bash -c '
    while kill -0 "$1" 2>/dev/null && [ -f "$3/sshd.pid" ]; do sleep 1; done
    if [ -f "$3/sshd.pid" ]; then /bin/bash "$2" stop "$3" --remove; fi
  ' watchdog "$owner" "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$dir" </dev/null >/dev/null 2>&1 &
fi

echo "$port"
