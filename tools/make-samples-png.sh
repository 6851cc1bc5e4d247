#!/bin/sh
# Writes sample PNG files for pixelreel into folder $1 with ImageMagick:
# translucent RGBA, a palette image with transparent entries, RGB and grey.
set -e
out=${1:?usage: make-samples-png.sh <folder>}
command -v convert >/dev/null || { echo "make-samples-png.sh: ImageMagick (convert) is needed" >&2; exit 1; }
mkdir -p "$out"
# Soft-edged disc over full transparency (colour type 6).
convert -size 320x240 xc:none -fill 'rgba(230,80,20,0.85)' -draw 'circle 160,120 160,20' \
  -blur 0x6 -depth 8 PNG32:"$out/disc-alpha.png"
# Fractal colours fading out left to right (colour type 6).
convert -size 320x240 plasma:fractal -seed 11 -alpha set -channel A -fx 'i/w' +channel \
  -depth 8 PNG32:"$out/plasma-fade.png"
# Palette with transparent entries (colour type 3 with tRNS).
convert -size 200x150 xc:none -fill navy -draw 'rectangle 20,20 120,100' \
  -fill 'rgba(255,200,0,0.5)' -draw 'circle 130,90 130,40' -colors 16 PNG8:"$out/shapes-palette.png"
# Opaque RGB (colour type 2) and 4-bit grey (colour type 0).
convert -size 240x180 gradient:sienna-skyblue -depth 8 PNG24:"$out/gradient-rgb.png"
convert -size 160x120 gradient: -colorspace gray -define png:color-type=0 -define png:bit-depth=4 \
  PNG:"$out/ramp-grey4.png"
ls "$out"/*.png
