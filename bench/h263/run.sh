#!/bin/sh
# Video encoder benchmarks: throughput of the encoder and its transforms, then
# the one-run comparison with ffmpeg's FLV1 encoder. $1 is the build folder
# (configured with -DTAGWRIGHT_BENCHMARKS=ON, Release).
set -e
build=${1:?usage: run.sh <build dir>}
"$build/bench/h263/h263_bench"
"$build/bench/h263/h263_compare" "${TMPDIR:-/tmp}"
