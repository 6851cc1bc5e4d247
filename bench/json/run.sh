#!/bin/sh
# Runs the JSON benchmarks from an existing build directory ($1, built with
# -DTAGWRIGHT_BENCHMARKS=ON): the CSV rows, then both rates against the goal.
set -e
"${1:?usage: run.sh <build dir>}/bench/json/json_bench" --benchmark_format=csv 2>/dev/null | awk -F, '
  { print }
  /^"BM_JsonWrite.*_median/ { rate["writing"] = $6 }
  /^"BM_JsonRead.*_median/ { rate["reading"] = $6 }
  END {
    for (what in rate) printf "JSON %s, median of 5: %.0f MB/s of movie (goal >= 100)\n", what, rate[what] / 1e6
  }'
