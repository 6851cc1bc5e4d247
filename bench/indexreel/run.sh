#!/usr/bin/env bash
# indexreel on a 300-frame 480x270 optimised animation against the floor of
# one giflib decode plus deflating every frame's index rows; goal: <= 1.1x.
set -euo pipefail
build=$1
out=$("$build/bench/indexreel/indexreel_bench" --benchmark_min_time=2 --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true)
echo "$out"
floor=$(echo "$out" | awk '/BM_Floor_median/ {print $2}')
conv=$(echo "$out" | awk '/BM_Indexreel_median/ {print $2}')
awk -v f="$floor" -v c="$conv" 'BEGIN { printf "indexreel / floor (medians): %.3fx (goal <= 1.1x)\n", c / f }'
