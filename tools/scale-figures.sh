#!/usr/bin/env bash
# Peak memory and time of one run of each converter on the benchmark inputs,
# measured with /usr/bin/time -v, as docs/library.md's "Benchmark figures"
# quotes them. Takes a build dir ($1) configured with -DCMAKE_BUILD_TYPE=Release
# -DTAGWRIGHT_BENCHMARKS=ON and built. The inputs are the benchmarks' own:
# the pixelreel and indexreel benchmark programs make theirs on a short run,
# photoreel's are made here as bench/photoreel/run.sh makes them.
set -euo pipefail
build=${1:?usage: scale-figures.sh <build dir>}
command -v convert >/dev/null || { echo "scale-figures.sh: ImageMagick's convert is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "scale-figures.sh: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work" PIXELREEL_BENCH_DATA="$work/png"
"$build/bench/pixelreel/pixelreel_bench" --benchmark_filter=BM_DecodeOurs --benchmark_min_time=0.01 >/dev/null 2>&1
"$build/bench/indexreel/indexreel_bench" --benchmark_filter=BM_Floor --benchmark_min_time=0.01 >/dev/null 2>&1
mkdir "$work/jpg"
bash "$(dirname "$0")/../bench/photoreel/make-images.sh" "$work/jpg"

# measure LABEL IMAGES COMMAND...: one run, its wall time, peak resident set
# and the movie's size.
measure() {
  local label=$1 images=$2
  shift 2
  /usr/bin/time -v -o "$work/time.txt" "$@" -o "$work/movie.swf" >/dev/null 2>&1
  awk -v label="$label" -v images="$images" -v bytes="$(stat -c %s "$work/movie.swf")" '
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); wall = t[n] + (n > 1 ? 60 * t[n - 1] : 0) }
    /Maximum resident set size/ { rss = $NF }
    END { printf "%-34s %4d images  %7.2f s  %6.1f ms/image  peak %7.1f MiB  movie %7.1f MiB\n",
                 label, images, wall, 1000 * wall / images, rss / 1024, bytes / 1048576 }' "$work/time.txt"
}

measure "photoreel -q 60 (1920x1080 JPEG)" 40 "$build/src/photoreel/photoreel" -q 60 "$work"/jpg/img*.jpg
measure "photoreel -m (1920x1080 JPEG)" 40 "$build/src/photoreel/photoreel" -m "$work"/jpg/img*.jpg
measure "pixelreel (2048x2048 PNG)" 20 "$build/src/pixelreel/pixelreel" "$work"/png/img*.png
measure "indexreel (480x270 GIF, 300 frames)" 300 "$build/src/indexreel/indexreel" "$work/indexreel-bench.gif"
echo "machine: $(nproc) processors, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo)"
