#!/usr/bin/env bash
# Starts the application from the build folder.
set -euo pipefail
build=${1:-build}
if [ -x "$build/app/sylvenet" ]; then
  exec "$build/app/sylvenet"
fi
echo "Sylvenet: $build/app/sylvenet fehlt - der Build hat das Programm nicht erzeugt." >&2
exit 1
