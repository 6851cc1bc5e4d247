#!/bin/sh
# Runs the JSON benchmarks from an existing build directory ($1, built with
# -DTAGWRIGHT_BENCHMARKS=ON) and prints the rates against the goal.
set -e
build=${1:?usage: run.sh <build dir>}
out=$(mktemp)
"$build/bench/json/json_bench" --benchmark_format=csv 2>/dev/null | tee "$out"
awk -F, '
  /^"BM_JsonWrite.*_median/ { write = $6 }
  /^"BM_JsonRead.*_median/ { read = $6 }
  END {
    printf "JSON writing, medians of 5: %.0f MB/s of movie (goal >= 100)\n", write / 1e6
    printf "JSON reading, medians of 5: %.0f MB/s of movie (goal >= 100)\n", read / 1e6
  }' "$out"
rm -f "$out"
