#!/bin/sh
# Video encoder benchmarks: throughput of the encoder and its transforms, the
# one-run comparison with ffmpeg's FLV1 encoder (no motion search on either
# side), and the motion search against ffmpeg's default motion estimation on
# a generated camera pan. $1 is the build folder (configured with
# -DTAGWRIGHT_BENCHMARKS=ON, Release). H263_LEVEL=0, 1 or 2 runs the encoder
# at the SSE2, AVX2 or AVX-512 level only (default: 2, as far as the
# processor has it); H263_LEVEL=all runs both comparisons at each level.
set -e
build=${1:?usage: run.sh <build dir>}
if [ "$H263_LEVEL" = all ]; then
    H263_LEVEL=2 "$build/bench/h263/h263_bench"
    for level in 2 1 0; do "$build/bench/h263/h263_compare" "${TMPDIR:-/tmp}" $level; done
    for level in 2 1 0; do "$build/bench/h263/h263_pan" "${TMPDIR:-/tmp}" $level; done
    exit 0
fi
"$build/bench/h263/h263_bench"
"$build/bench/h263/h263_compare" "${TMPDIR:-/tmp}"
"$build/bench/h263/h263_pan" "${TMPDIR:-/tmp}"
