#!/usr/bin/env bash
# Wall time, speed-up and peak memory of photoreel (bitmaps and -m), pixelreel
# and indexreel with -j 1
# and with the default number of workers, on the benchmark inputs; checks
# that both movies are the same bytes. Usage: run.sh <build dir> [data dir]
# (the inputs are made in the data dir when missing; needs ImageMagick and
# /usr/bin/time). Each figure is the median of RUNS runs (default 3), the
# two settings in turn, as the machine may be shared.
set -euo pipefail
build=$(realpath "${1:?usage: run.sh <build dir> [data dir]}")
data=${2:-$build/bench/jobs/data}
here=$(dirname "$(realpath "$0")")
mkdir -p "$data/jpeg" "$data/png" "$data/video"
[ -f "$data/jpeg/img40.jpg" ] || bash "$here/../photoreel/make-images.sh" "$data/jpeg"
[ -f "$data/video/frame300.jpg" ] || bash "$here/make-video-frames.sh" "$data/video"
if [ ! -f "$data/png/img20.png" ]; then
  for n in $(seq 1 20); do
    convert -size 2048x2048 -seed "$n" plasma:fractal "$data/png/img$(printf %02d "$n").png"
  done
fi
# The movies go to memory (tmpfs) where there is one: on a disk the writeback
# of earlier runs' movies (250 MB a pixelreel run) throttles the later runs'
# writes by amounts that have nothing to do with -j.
out=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$out"' EXIT

# run <label> <jobs> <program> <args...>: prints seconds and peak kB. The
# wall time is read around the run to the microsecond (time's own figure has
# hundredths, coarse beside runs of a tenth of a second); the movie goes to a
# new file each time, as a file truncated and written again is flushed by
# ext4 on close, which costs every run the same milliseconds whatever -j.
run() {
  local label=$1 jobs=$2 program=$3
  shift 3
  rm -f "$out/$label.swf"
  local start=$EPOCHREALTIME
  /usr/bin/time -v -o "$out/time" "$build/src/$program/$program" ${jobs:+-j "$jobs"} -o "$out/$label.swf" "$@" 2>/dev/null
  local end=$EPOCHREALTIME kb
  kb=$(awk -F': ' '/Maximum resident/ { print $2 }' "$out/time")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $kb"
}

# median "<s> <kB>" ...: the median of each column.
median() {
  local k=$((($# + 1) / 2)) w m
  w=$(printf "%s\n" "$@" | awk '{ print $1 }' | sort -g | sed -n "${k}p")
  m=$(printf "%s\n" "$@" | awk '{ print $2 }' | sort -g | sed -n "${k}p")
  echo "$w $m"
}

printf "processors (affinity): %s\n" "$(nproc)"
printf "%-26s %9s %9s %8s %11s %11s %s\n" program "-j 1 s" "default s" speed-up "-j 1 MB" "default MB" identical
bench() {
  local name=$1 program=$2
  shift 2
  local k ones=() alls=()
  for ((k = 0; k < ${RUNS:-3}; k++)); do
    ones+=("$(run one 1 "$program" "$@")")
    alls+=("$(run all "" "$program" "$@")")
  done
  read -r w1 m1 <<<"$(median "${ones[@]}")"
  read -r wn mn <<<"$(median "${alls[@]}")"
  local same=no
  cmp -s "$out/one.swf" "$out/all.swf" && same=yes
  awk -v n="$name" -v a="$w1" -v b="$wn" -v c="$m1" -v d="$mn" -v s="$same" \
    'BEGIN { printf "%-26s %9.3f %9.3f %7.2fx %11.1f %11.1f %s\n", n, a, b, a / b, c / 1024, d / 1024, s }'
  [ "$same" = yes ]
}
bench "photoreel (40 JPEGs)" photoreel "$data"/jpeg/img*.jpg
bench "photoreel -m (300 frames)" photoreel -m "$data"/video/frame*.jpg
bench "pixelreel (20 PNGs)" pixelreel "$data"/png/img*.png

# indexreel: the 300-frame optimised animation of bench/indexreel (frames
# composed in order, decoded and deflated on the workers), and 200 one-pixel
# images on a 4096x4096 screen (3 KB; every frame a whole screen to deflate),
# which the default budget of composed pixels refuses: -B 0 lets it through.
mkdir -p "$data/gif"
gifs="$build/bench/indexreel/indexreel_bench"
[ -f "$data/gif/anim300.gif" ] || "$gifs" --write-animation "$data/gif/anim300.gif"
[ -f "$data/gif/specks.gif" ] || "$gifs" --write-specks "$data/gif/specks.gif"
bench "indexreel (300 frames)" indexreel "$data/gif/anim300.gif"
bench "indexreel (specks -B 0)" indexreel -B 0 "$data/gif/specks.gif"
