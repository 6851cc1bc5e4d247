#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, but
# only those that are missing. Run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  zlib1g-dev liblzma-dev libjpeg62-turbo-dev libgif-dev libpng-dev libfreetype-dev libfontconfig1-dev fonts-dejavu-core nlohmann-json3-dev
  libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev doxygen
  imagemagick ffmpeg busybox python3-yaswfp python3-numpy groff-base bsdutils
  openssh-server openssh-client parallel rsync iproute2 nginx-light fcgiwrap curl
)
# --bench: the benchmarks' packages too; --fuzz: clang and its fuzzing and
# sanitizer runtimes, for the libFuzzer build of the fuzz targets.
for flag in "$@"; do
  case "$flag" in
    --bench) packages+=(libbenchmark-dev time) ;;
    --fuzz) packages+=(clang libclang-rt-dev) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# The player tests (tests/player) and tools/view.sh: Debian's Chromium, Node.js
# and npm, each only when its command is missing, so that a Node.js installed
# otherwise (with its own npm) is kept.
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
