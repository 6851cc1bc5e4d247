#!/bin/sh
# Runs the pixelreel benchmarks from an existing build directory ($1, built
# with -DTAGWRIGHT_BENCHMARKS=ON) and prints the two ratios.
set -e
build=${1:?usage: run.sh <build dir>}
bin="$build/bench/pixelreel/pixelreel_bench"
export PIXELREEL_BENCH_DATA="${PIXELREEL_BENCH_DATA:-$build/bench/pixelreel/data}"
out=$(mktemp)
"$bin" --benchmark_format=csv 2>/dev/null | tee "$out"
awk -F, '
  /^"BM_DecodeOurs/ { ours = $3 }
  /^"BM_DecodeLibpng/ { libpng = $3 }
  /^"BM_FloorDecodeAndDeflate.*_median/ { floor = $4 }
  /^"BM_Pixelreel.*_median/ { reel = $3 }
  END {
    printf "decode, ours / libpng: %.3f (goal <= 1.0)\n", ours / libpng
    printf "pixelreel / (decode + deflate), processor time, medians of 5: %.3f (goal <= 1.05)\n", reel / floor
  }' "$out"
rm -f "$out"
