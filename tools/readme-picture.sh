#!/usr/bin/env bash
# Makes the README's picture with the programs themselves: photograph-like
# images ImageMagick draws, made a movie by photoreel, its first frame
# rendered by stillreel. Usage:
#   readme-picture.sh <build dir> [<output png>]   (default docs/images/slideshow.png)
# tests/docs runs it and compares its picture with the committed one.
set -euo pipefail
build=$(cd "${1:?usage: readme-picture.sh <build dir> [output.png]}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${2:-$here/docs/images/slideshow.png}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# A sunset over the sea, and a second slide for the movie to step to.
convert -size 480x320 gradient:'#ffb347-#6a3093' \
  -fill '#ffe066' -draw 'circle 240,210 240,160' \
  -fill '#1b3a6b' -draw 'rectangle 0,220 479,319' \
  -fill '#2e5c9a' -draw 'rectangle 0,240 479,250' -draw 'rectangle 0,270 479,276' \
  -quality 90 sunset.jpg
convert -size 480x320 gradient:'#a8e063-#56ab2f' -quality 90 meadow.jpg
"$build/src/photoreel/photoreel" -q 85 -o slides.swf sunset.jpg meadow.jpg
"$build/src/stillreel/stillreel" -W 480 slides.swf -o "$out"
