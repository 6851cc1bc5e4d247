#!/bin/sh
# Drawing every frame of a 300-frame 640 x 480 photoreel -m movie against
# ffmpeg decoding its stream to RGB, both on one thread, CPU time, in
# farm-bench pairs. $1: a build directory configured with
# -DTAGWRIGHT_BENCHMARKS=ON (Release). The goal: a ratio of at most 1.2.
set -eu
build=${1:?usage: run.sh <build dir>}
build=$(cd "$build" && pwd)
cmake --build "$build" --target video_draw photoreel >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# A slow pan over a larger picture, as -m is meant for.
convert -size 1240x780 -seed 11 plasma:fractal -quality 95 base.jpg
i=0
while [ $i -lt 300 ]; do
  convert base.jpg -crop 640x480+$((i * 2))+$i +repage -quality 90 "$(printf 'f%03d.jpg' $i)"
  i=$((i + 1))
done
"$build/src/photoreel/photoreel" --quiet -m -o movie.swf f*.jpg
# Both read the same uncompressed movie.
python3 -c "
import sys, zlib
d = open('movie.swf', 'rb').read()
open('plain.swf', 'wb').write(b'FWS' + d[3:8] + zlib.decompress(d[8:]))"
"$build/bench/video/video_draw" plain.swf
farm-bench -n 10 --timeout 600 \
  --vs "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i plain.swf -f rawvideo -pix_fmt rgb24 -y /dev/null" \
  -- "$build/bench/video/video_draw" plain.swf
