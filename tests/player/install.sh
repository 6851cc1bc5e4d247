#!/usr/bin/env bash
# Installs the npm packages of the player tests and tools/view.sh (the versions
# in package-lock.json) into tests/player/node_modules when they are missing
# or older than the lock file. Needs node and npm (tools/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  command -v npm >/dev/null || { echo "install.sh: npm is needed (Debian's package npm; bash tools/setup.sh installs it)" >&2; exit 1; }
  npm ci --no-audit --no-fund --loglevel=error
fi
