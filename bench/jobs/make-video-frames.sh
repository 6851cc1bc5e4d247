#!/usr/bin/env bash
# The inputs of photoreel -m in the benchmark: 300 camera-like 640x480 JPEGs
# (a grainy graded background, a striped square moving across it, the right
# quarter brightening and dimming as under a passing cloud) written as
# frame001.jpg .. frame300.jpg into the folder $1. Needs ImageMagick's convert.
set -euo pipefail
dir=${1:?usage: make-video-frames.sh <folder>}
convert -size 640x480 gradient:'rgb(40,60,110)-rgb(200,180,120)' -seed 1 -attenuate 0.4 +noise Gaussian \
  "$dir/background.png"
for n in $(seq 1 300); do
  x=$(((n * 5) % 680 - 40)) y=$((160 + (n * 3) % 161)) lift=$((n % 40 / 4))
  convert "$dir/background.png" -region 160x480+480+0 -evaluate add "$lift%" +region \
    \( -size 114x114 pattern:vertical3 -fill 'rgb(230,60,50)' -opaque black -fill 'rgb(40,200,220)' -opaque white \) \
    -geometry "+$x+$y" -composite -quality 90 "$dir/frame$(printf %03d "$n").jpg"
done
rm "$dir/background.png"
