#!/bin/sh
# Runs the renderer benchmarks from an existing build directory ($1, built
# with -DTAGWRIGHT_BENCHMARKS=ON) and prints the bitmap movie's ratio to the
# floor (decoding its bitmap alone), the gradient frame's time and the cost
# of antialiasing.
set -e
build=${1:?usage: run.sh <build dir>}
out=$(mktemp)
"$build/bench/render/render_bench" --benchmark_format=csv 2>/dev/null | tee "$out"
awk -F, '
  /^"BM_FloorDecodeBitmap.*_median/ { floor = $3 }
  /^"BM_RenderBitmapMovie\/0.*_median/ { plain = $3 }
  /^"BM_RenderBitmapMovie\/1.*_median/ { aa = $3 }
  /^"BM_RenderVectorMovie\/0.*_median/ { vector = $3 }
  /^"BM_RenderVectorMovie\/1.*_median/ { vectorAa = $3 }
  /^"BM_RenderGradientFrame\/0.*_median/ { gradient = $3 }
  /^"BM_RenderGradientFrame\/1.*_median/ { gradientAa = $3 }
  END {
    printf "bitmap movie frame 1 / decoding its bitmap, real time, medians of 5: %.3f (goal <= 1.5)\n", plain / floor
    printf "the same antialiased: %.3f\n", aa / floor
    printf "gradient frame of 1024 x 768: %.1f ms (goal <= 20), antialiased %.2f times that (goal <= 3)\n", gradient, gradientAa / gradient
    printf "vector movie antialiased: %.2f times plain (goal <= 3)\n", vectorAa / vector
  }' "$out"
rm -f "$out"
