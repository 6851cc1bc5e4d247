#!/bin/sh
# Writes sample JPEG files for photoreel into folder $1 with ImageMagick: a
# short series of equally sized 320x240 frames (a disc moving over a fractal
# scene, so the series also suits photoreel -m), plus a grey and a CMYK image
# of the same size.
set -e
out=${1:?usage: make-samples-jpeg.sh <folder>}
command -v convert >/dev/null || { echo "make-samples-jpeg.sh: ImageMagick (convert) is needed" >&2; exit 1; }
mkdir -p "$out"
convert -size 320x240 -seed 7 plasma:fractal -blur 0x1 "$out/.scene.png"
for n in 1 2 3 4; do
  x=$((60 + 60 * n))
  convert "$out/.scene.png" -fill 'rgb(250,210,40)' -stroke black -strokewidth 3 \
    -draw "circle $x,120 $((x + 35)),120" -quality 90 "$out/frame$n.jpg"
done
rm -f "$out/.scene.png"
# Grey (one component) and CMYK (four, Adobe style) JPEGs.
convert -size 320x240 gradient:white-black -fill gray40 -draw 'rectangle 40,40 280,200' \
  -colorspace Gray -quality 85 "$out/grey.jpg"
convert -size 320x240 gradient:crimson-gold -colorspace CMYK -quality 85 "$out/cmyk.jpg"
ls "$out"/*.jpg
