#!/usr/bin/env bash
# Core benchmarks: bit fields, one tag grown to 32 MB a piece at a time, the
# plain file writer against one write per tag, and the compressed writer
# against zlib's deflate over the same bytes.
set -euo pipefail
build=$1
"$build/bench/core/bench_core" --benchmark_min_time=2
