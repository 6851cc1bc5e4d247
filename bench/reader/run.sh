#!/bin/sh
# Runs the reader benchmarks from an existing build directory ($1, built with
# -DTAGWRIGHT_BENCHMARKS=ON) and prints the two ratios against the floor.
set -e
build=${1:?usage: run.sh <build dir>}
out=$(mktemp)
"$build/bench/reader/reader_bench" --benchmark_format=csv 2>/dev/null | tee "$out"
awk -F, '
  /^"BM_ReadPlain.*_median/ { plain = $3 }
  /^"BM_ReadCompressed.*_median/ { packed = $3 }
  /^"BM_FloorOneReadPerTag.*_median/ { floor = $3 }
  /^"BM_FloorInflate.*_median/ { inflate = $3 }
  END {
    printf "plain read / one read per tag, real time, medians of 5: %.3f (goal <= 1.1)\n", plain / floor
    printf "compressed read / (one read per tag + inflate), medians of 5: %.3f (goal <= 1.1)\n", packed / (floor + inflate)
  }' "$out"
rm -f "$out"
