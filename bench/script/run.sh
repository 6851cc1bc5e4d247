#!/bin/sh
# Runs the script compiler benchmark from an existing build directory ($1,
# built with -DTAGWRIGHT_BENCHMARKS=ON) and prints the medians of a compile
# of 10,000 lines at each level against the goal of well under a second.
set -e
build=${1:?usage: run.sh <build dir>}
out=$(mktemp)
"$build/bench/script/script_bench" --benchmark_format=csv 2>/dev/null | tee "$out"
awk -F, '
  /^"BM_CompileLevel4.*_median/ { four = $3 }
  /^"BM_CompileLevel5.*_median/ { five = $3 }
  /^"BM_CompileLevel7.*_median/ { seven = $3 }
  /^"BM_CompileClasses.*_median/ { classes = $3 }
  END {
    printf "10,000 lines at level 4, real time, median of 5: %.1f ms (goal < 1000 ms)\n", four
    printf "10,000 lines at level 5, real time, median of 5: %.1f ms (goal < 1000 ms)\n", five
    printf "the same lines at level 7, real time, median of 5: %.1f ms\n", seven
    printf "100 class files of 100 lines, real time, median of 5: %.1f ms (goal < 200 ms)\n", classes
  }' "$out"
rm -f "$out"
