#!/usr/bin/env bash
# Starts the application from the build folder.
set -euo pipefail
build=${1:-build}
if [ -x "$build/app/sylvenet" ]; then
  exec "$build/app/sylvenet"
fi
echo "Sylvenet: das Programm hat noch kein Fenster (build/app/sylvenet fehlt)." >&2
exit 1
