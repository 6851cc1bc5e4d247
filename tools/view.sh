#!/usr/bin/env bash
# Plays movies with Ruffle in a browser: writes a small page for the movies,
# serves it, the movies and Ruffle's self-hosted web build on 127.0.0.1 (a
# free port unless --port N) and prints the address; Ctrl-C stops it.
#   bash tools/view.sh demo-out/*.swf
#   bash tools/view.sh --port 8080 --dir /tmp/page movie.swf
# Installs what it needs when missing: Debian's nodejs and npm (as root or
# with sudo) and the npm package @ruffle-rs/ruffle (tests/player/node_modules).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  echo "usage: tools/view.sh [--port N] [--dir DIR] MOVIE.swf..." >&2
  exit 1
fi

missing=()
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
bash "$root/tests/player/install.sh" >&2
exec node "$root/tests/player/view.js" "$@"
