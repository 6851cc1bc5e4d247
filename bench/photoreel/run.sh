#!/usr/bin/env bash
# photoreel on 40 generated 1920x1080 photograph-like JPEGs (gradients plus
# noise, quality 90) at -q 60, against the floor program doing the same
# libjpeg decode and re-encode; then the in-process re-encoding benchmark.
# Takes the build dir ($1, built with -DTAGWRIGHT_BENCHMARKS=ON). The images
# are generated for the run in a temporary folder and removed afterwards.
set -euo pipefail
build=${1:?usage: run.sh <build dir>}
reel="$build/src/photoreel/photoreel"
floor="$build/bench/photoreel/photoreel_floor"
command -v convert >/dev/null || { echo "run.sh: ImageMagick's convert is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$(dirname "$0")/make-images.sh" "$work"
inputs=("$work"/img*.jpg)

now() { date +%s%N; }
best_reel=0 best_floor=0
for round in 1 2 3 4 5; do
  t0=$(now); "$reel" -q 60 -o "$work/movie.swf" "${inputs[@]}"; t1=$(now)
  "$floor" 60 "$work/floor.jpg" "${inputs[@]}"; t2=$(now)
  r=$((t1 - t0)) f=$((t2 - t1))
  if [ "$best_reel" = 0 ] || [ "$r" -lt "$best_reel" ]; then best_reel=$r; fi
  if [ "$best_floor" = 0 ] || [ "$f" -lt "$best_floor" ]; then best_floor=$f; fi
done
peak_reel=$(/usr/bin/time -f %M "$reel" -q 60 -o "$work/movie.swf" "${inputs[@]}" 2>&1 >/dev/null | tail -1)
peak_floor=$(/usr/bin/time -f %M "$floor" 60 "$work/floor.jpg" "${inputs[@]}" 2>&1 >/dev/null | tail -1)
movie_kb=$(( $(stat -c %s "$work/movie.swf") / 1024 ))
row_kb=$(( 1920 * 4 / 1024 ))

awk -v r="$best_reel" -v f="$best_floor" 'BEGIN {
  printf "photoreel -q 60, 40 images 1920x1080: %.3f s; floor (decode + re-encode): %.3f s\n", r / 1e9, f / 1e9
  printf "photoreel / floor: %.3f (goal <= 1.05)\n", r / f }'
echo "peak memory: photoreel ${peak_reel} KB, movie ${movie_kb} KB, floor ${peak_floor} KB"
echo "photoreel - movie - floor: $((peak_reel - movie_kb - peak_floor)) KB (a pixel row is ${row_kb} KB; goal: a few rows)"

"$build/bench/photoreel/photoreel_bench" --benchmark_min_time=1
