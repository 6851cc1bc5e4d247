#!/bin/sh
# Video encoder benchmarks. $1 is the build folder (configured with
# -DTAGWRIGHT_BENCHMARKS=ON, Release).
#
# First the in-process runs: throughput of the encoder and its transforms,
# the comparison with ffmpeg's FLV1 encoder on generated frames and the
# motion search on the generated pan (left out with `run.sh BUILD table`).
# Then the table: photoreel -m and -M as whole processes (-q 60, quantiser
# 13, one thread) against `ffmpeg -threads 1 -c:v flv -g 20` on the same 300
# JPEG files 640x480 (4:2:0), for two inputs (the moving scene and the camera pan,
# both generated here), at each vector level: the CPU ratio (farm-bench,
# median of the pairs, with min and max to show the noise), the bytes of the
# coded pictures and the luma PSNR of each encoder's decode (by ffmpeg)
# against the JPEG files' pictures. ffmpeg's qscale is the one of the
# closest PSNR to photoreel's, searched from 13, so that the bytes compare
# at equal quality. -m is timed against ffmpeg's -motion_est zero, -M
# against its default motion estimation.
#
# H263_LEVEL=0, 1 or 2 runs at the SSE2, AVX2 or AVX-512 level only (as far
# as the processor has it; photoreel and the benchmarks read it); unset, the
# table covers all three. PAIRS sets the farm-bench pairs (default 5);
# PHOTOREEL another photoreel to time (a build before a change).
set -e
build=${1:?usage: run.sh <build dir> [table]}
bin=$build/bench/h263
photoreel=${PHOTOREEL:-$build/src/photoreel/photoreel}  # another build of it to compare
here=$(dirname "$0")
levels=${H263_LEVEL:-"2 1 0"}
[ "$H263_LEVEL" = all ] && levels="2 1 0"
pairs=${PAIRS:-5}

if [ "$2" != table ]; then
    for level in $levels; do H263_LEVEL=$level "$bin/h263_bench"; done
    for level in $levels; do "$bin/h263_compare" "${TMPDIR:-/tmp}" "$level"; done
    for level in $levels; do "$bin/h263_pan" "${TMPDIR:-/tmp}" "$level"; done
fi

command -v farm-bench >/dev/null || { echo "run.sh: farm-bench is needed on PATH" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -v error "$@"; }

# Decoded 4:2:0 frames of a movie into $2.
decode() { ff -i "$1" -vsync passthrough -f rawvideo -pix_fmt yuv420p -y "$2"; }
# Luma PSNR of two 4:2:0 files of 640x480 frames.
luma_psnr() {
    ffmpeg -nostdin -f rawvideo -pix_fmt yuv420p -s 640x480 -i "$1" -f rawvideo -pix_fmt yuv420p -s 640x480 \
        -i "$2" -lavfi psnr -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p'
}
# ffmpeg's encode of input $1 at qscale $2 with options $3: "bytes psnr".
ffmpeg_point() {
    # shellcheck disable=SC2086
    ff -threads 1 -filter_threads 1 -i "$work/$1/f%03d.jpg" -c:v flv -qscale:v "$2" -g 20 $3 -threads 1 \
        -y "$work/ff.flv"
    decode "$work/ff.flv" "$work/dec.yuv"
    echo "$(python3 "$here/video_data.py" "$work/ff.flv") $(luma_psnr "$work/dec.yuv" "$work/$1.yuv")"
}
# The qscale of ffmpeg's PSNR closest to $3, from 13 in the direction that
# approaches it: "qscale bytes psnr equal", where equal is ffmpeg's bytes at
# PSNR $3 itself, interpolated (log bytes linear in PSNR) between the two
# qscales on either side of it (the closest one's bytes when none is).
closest_point() {
    q=13 point=$(ffmpeg_point "$1" 13 "$2")
    step=$(echo "$point" | awk -v t="$3" '{ print ($2 > t ? 1 : -1) }')
    equal=$(echo "$point" | awk '{ print $1 }')
    while :; do
        next=$((q + step))
        [ "$next" -ge 1 ] && [ "$next" -le 31 ] || break
        npoint=$(ffmpeg_point "$1" "$next" "$2")
        if echo "$point $npoint" | awk -v t="$3" -v s="$step" '{ exit !((s > 0) ? ($4 <= t) : ($4 >= t)) }'; then
            # Crossed: the nearer of the two, and the bytes between them.
            equal=$(echo "$point $npoint" | awk -v t="$3" '{
                if ($2 == $4) { print $1; exit }
                f = (t - $2) / ($4 - $2); printf "%.0f", exp(log($1) + f * (log($3) - log($1))) }')
            if echo "$point $npoint" | awk -v t="$3" '{ a = $2 - t; b = $4 - t; exit !(b * b < a * a) }'; then
                q=$next point=$npoint
            fi
            break
        fi
        q=$next point=$npoint
        equal=$(echo "$point" | awk '{ print $1 }')
    done
    echo "$q $point $equal"
}

"$bin/h263_reel" frames "$work/scene.argb"
"$bin/h263_pan" make "$work"
rm -f "$work/pan.yuv"
for input in scene pan; do
    mkdir "$work/$input"
    # 4:2:0 files, as cameras write them.
    ff -f rawvideo -pix_fmt argb -s 640x480 -i "$work/$input.argb" -pix_fmt yuvj420p -q:v 3 "$work/$input/f%03d.jpg"
    rm "$work/$input.argb"
    # The pictures both encoders are given: the JPEG files in 4:2:0 studio range.
    ff -i "$work/$input/f%03d.jpg" -f rawvideo -pix_fmt yuv420p -y "$work/$input.yuv"
done

echo "photoreel -q 60 -j 1 against ffmpeg -threads 1 -c:v flv -g 20 at the qscale of the closest luma PSNR,"
echo "300 JPEG files 640x480; CPU ratio ours / ffmpeg: farm-bench median of $pairs pairs [min, max]"
for input in scene pan; do
    for mode in -m -M; do
        if [ "$mode" = -m ]; then theirs="-motion_est zero"; else theirs=""; fi
        "$photoreel" -v 0 -j 1 -q 60 $mode -o "$work/ours.swf" "$work/$input"/f*.jpg
        bytes=$(python3 "$here/video_data.py" "$work/ours.swf" "$work/plain.swf")
        decode "$work/plain.swf" "$work/dec.yuv"
        psnr=$(luma_psnr "$work/dec.yuv" "$work/$input.yuv")
        set -- $(closest_point "$input" "$theirs" "$psnr")
        q=$1 fbytes=$2 fpsnr=$3 fequal=$4
        awk -v i="$input" -v m="$mode" -v b="$bytes" -v p="$psnr" -v q="$q" -v fb="$fbytes" -v fp="$fpsnr" \
            -v fe="$fequal" 'BEGIN {
            printf "%s %s: ours %d bytes, %.2f dB; ffmpeg -qscale:v %d %d bytes, %.2f dB; bytes ours / ffmpeg %.3f,\n",
                i, m, b, p, q, fb, fp, b / fb
            printf "  at equal PSNR (ffmpeg interpolated: %d bytes) %.3f\n", fe, b / fe }'
        for level in $levels; do
            ratio=$(H263_LEVEL=$level farm-bench -n "$pairs" --timeout 600 \
                --vs "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i $work/$input/f%03d.jpg -c:v flv -qscale:v $q -g 20 $theirs -threads 1 -y $work/t.flv" \
                -- "$photoreel" -v 0 -j 1 -q 60 $mode -o "$work/t.swf" "$work/$input"/f*.jpg 2>&1 |
                awk '$1 == "A/B" && $2 == "cpu" { printf "%.3f [%.3f, %.3f]", $4, $3, $5 }')
            echo "  level $level (0 SSE2, 1 AVX2, 2 AVX-512): CPU ratio $ratio"
        done
    done
done
