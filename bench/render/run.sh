#!/bin/sh
# Runs the renderer benchmarks from an existing build directory ($1, built
# with -DTAGWRIGHT_BENCHMARKS=ON) and prints the bitmap movie's ratio to the
# floor (decoding its bitmap alone).
set -e
build=${1:?usage: run.sh <build dir>}
out=$(mktemp)
"$build/bench/render/render_bench" --benchmark_format=csv 2>/dev/null | tee "$out"
awk -F, '
  /^"BM_FloorDecodeBitmap.*_median/ { floor = $3 }
  /^"BM_RenderBitmapMovie\/0.*_median/ { plain = $3 }
  /^"BM_RenderBitmapMovie\/1.*_median/ { aa = $3 }
  END {
    printf "bitmap movie frame 1 / decoding its bitmap, real time, medians of 5: %.3f (goal <= 1.5)\n", plain / floor
    printf "the same with 2x2 antialiasing: %.3f\n", aa / floor
  }' "$out"
rm -f "$out"
