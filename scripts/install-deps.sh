#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Idempotent and non-interactive: packages already present are not touched.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config
  libpcre2-dev nlohmann-json3-dev libsimpleini-dev libsecret-1-dev libglib2.0-dev uuid-dev
  qt6-base-dev qt6-translations-l10n libgl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  openssh-client openssh-server
  dbus dbus-x11 gnome-keyring
  xvfb xauth fonts-dejavu-core
  # the program at run time
  xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "Missing packages: ${missing[*]} (run as root or install sudo)" >&2; exit 1
  fi
fi

echo "Installing: ${missing[*]}"
# The tests run their own sshd on loopback; the package must not start the
# system's sshd service. policy-rc.d keeps every service of this install down.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  created_policy=1
fi
# An "if", not "&&": under "set -e" a false test here would turn a successful
# install into a failed one.
cleanup() { if [ "$created_policy" = 1 ]; then $SUDO rm -f "$policy"; fi; }
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
