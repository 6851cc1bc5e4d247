#!/usr/bin/env bash
# The photoreel benchmark's inputs: 40 photograph-like 1920x1080 JPEGs
# (gradients plus noise, quality 90) written as img01.jpg .. img40.jpg into
# the folder $1. Needs ImageMagick's convert.
set -euo pipefail
dir=${1:?usage: make-images.sh <folder>}
for n in $(seq 1 40); do
  convert -size 1920x1080 -seed "$n" \
    gradient:"rgb($((n * 6 % 255)),$((n * 37 % 255)),120)"-"rgb(230,$((n * 11 % 200)),$((255 - n * 5)))" \
    \( -size 1080x1920 gradient:black-white -rotate 90 \) -compose softlight -composite \
    -attenuate "0.$((3 + n % 5))" +noise Gaussian -quality 90 "$dir/img$(printf %02d "$n").jpg"
done
