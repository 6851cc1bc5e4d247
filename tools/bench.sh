#!/usr/bin/env bash
# Builds an optimised tree with the benchmarks and runs every benchmark area.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --bench
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAGWRIGHT_TESTS=OFF -DTAGWRIGHT_BENCHMARKS=ON
cmake --build "$build" -j"$(nproc)"
for run in bench/*/run.sh; do
  [ -n "${BENCH_ONLY:-}" ] && [[ "$run" != *"/$BENCH_ONLY/"* ]] && continue
  echo "=== $run"
  bash "$run" "$PWD/$build"
done
