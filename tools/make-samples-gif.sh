#!/bin/sh
# Writes sample GIF files for indexreel into folder $1 with ImageMagick: a
# still interlaced image with a transparent colour, and an optimised
# animation (later frames only the changed rectangle, unchanged pixels
# transparent). The animation sorts last, so the movie plays at 12 frames/s.
set -e
out=${1:?usage: make-samples-gif.sh <folder>}
command -v convert >/dev/null || { echo "make-samples-gif.sh: ImageMagick (convert) is needed" >&2; exit 1; }
mkdir -p "$out"
convert -size 160x120 xc:none -fill teal -draw 'roundrectangle 10,10 150,110 20,20' \
  -fill gold -draw 'circle 80,60 80,25' -colors 8 -interlace GIF "$out/badge-still.gif"
set --
i=0
while [ $i -lt 24 ]; do
  x=$((20 + i * 5)); y=$((90 - (i - 12) * (i - 12) * 5 / 12))
  set -- "$@" \( -size 160x120 gradient:skyblue-white -fill crimson \
    -draw "circle $x,$y $((x + 12)),$y" -fill darkgreen -draw "rectangle 0,108 159,119" \)
  i=$((i + 1))
done
convert "$@" -set delay 8 -loop 0 +dither -colors 64 -layers optimize "$out/bounce-anim.gif"
ls "$out"/*.gif
