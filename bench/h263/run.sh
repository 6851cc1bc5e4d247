#!/bin/sh
# Video encoder benchmarks: throughput of the encoder and its transforms, the
# one-run comparison with ffmpeg's FLV1 encoder on generated frames (no
# motion search on either side), the motion search against ffmpeg's default
# motion estimation on a generated camera pan, then the whole video mode (JPEG
# files in, movie out) against ffmpeg on the same JPEG files. $1 is the build
# folder (configured with -DTAGWRIGHT_BENCHMARKS=ON, Release). H263_LEVEL=0, 1
# or 2 runs the encoder at the SSE2, AVX2 or AVX-512 level only (default: 2,
# as far as the processor has it); H263_LEVEL=all runs the comparisons at each
# level.
set -e
build=${1:?usage: run.sh <build dir>}
if [ "$H263_LEVEL" = all ]; then
    levels="2 1 0"
    H263_LEVEL=2 "$build/bench/h263/h263_bench"
else
    levels=${H263_LEVEL:-2}
    "$build/bench/h263/h263_bench"
fi
for level in $levels; do "$build/bench/h263/h263_compare" "${TMPDIR:-/tmp}" "$level"; done
for level in $levels; do "$build/bench/h263/h263_pan" "${TMPDIR:-/tmp}" "$level"; done

[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpu() { /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1; awk '{ print $1 + $2 }' "$work/time"; }
# best LABEL COMMAND_A -- COMMAND_B: CPU seconds (user + system) of the best
# of three interleaved rounds of each, and their ratio.
best() {
    label=$1; shift
    a=""; while [ "$1" != -- ]; do a="$a '$1'"; shift; done; shift
    ours=999 theirs=999
    for round in 1 2 3; do
        o=$(eval cpu "$a")
        t=$(cpu "$@")
        ours=$(awk -v a="$ours" -v b="$o" 'BEGIN { print (b < a ? b : a) }')
        theirs=$(awk -v a="$theirs" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    done
    awk -v l="$label" -v o="$ours" -v t="$theirs" 'BEGIN {
        printf "  %s: ours %.2f s, ffmpeg %.2f s, speed ratio (ours / ffmpeg) %.2f (goal >= 1.0)\n", l, o, t, t / o }'
}

# The motion search as whole processes on the same input: both read the
# pan's 300 RGBA frames from one file, a frame at a time, and convert them.
"$build/bench/h263/h263_pan" make "$work"
echo "motion search, the pan's 300 RGBA frames 640x480 from a file to a movie, against ffmpeg -f rawvideo -pix_fmt rgba -c:v flv (CPU seconds, best of 3)"
for level in $levels; do
    best "level $level (0 SSE2, 1 AVX2, 2 AVX-512)" "$build/bench/h263/h263_pan" encode "$work" "$level" -- \
        ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt rgba -s 640x480 -r 25 \
        -i "$work/pan.argb" -c:v flv -qscale:v 13 -g 20 -threads 1 -y "$work/pan.flv"
done
rm -f "$work"/pan.*

# The video mode as photoreel -m -q 60 runs it (quantiser 13, an intra frame
# every 20), one process per run, against ffmpeg reading the same 300 JPEG
# files; CPU seconds (user + system) of the best of three interleaved rounds.
"$build/bench/h263/h263_reel" frames "$work/frames.argb"
ffmpeg -nostdin -v error -f rawvideo -pix_fmt argb -s 640x480 -i "$work/frames.argb" -q:v 3 "$work/f%03d.jpg"
rm "$work/frames.argb"
echo "video mode, 300 JPEG files 640x480 to a movie, against ffmpeg -i f%03d.jpg -c:v flv (CPU seconds, best of 3)"
for level in $levels; do
    best "level $level (0 SSE2, 1 AVX2, 2 AVX-512)" "$build/bench/h263/h263_reel" "$level" 60 "$work/movie.swf" "$work"/f*.jpg -- \
        ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i "$work/f%03d.jpg" -c:v flv -qscale:v 13 \
        -g 20 -motion_est zero -threads 1 -y "$work/movie.flv"
done
