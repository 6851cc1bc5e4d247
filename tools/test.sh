#!/usr/bin/env bash
# Sets everything up and runs the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the worker-thread tests under ThreadSanitizer,
# then the fuzz targets built by clang as libFuzzer binaries.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --fuzz --bench
bash tests/player/install.sh  # the player tests' npm packages, when missing
build=${BUILD_DIR:-build-test}
# The benchmarks are built too (not run), so that they keep building.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTAGWRIGHT_SANITIZE=ON -DTAGWRIGHT_TESTS=ON -DTAGWRIGHT_BENCHMARKS=ON
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The worker threads once more under ThreadSanitizer, in a build of their own:
# only the three converters and their identity test.
tsan=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DTAGWRIGHT_TSAN=ON -DTAGWRIGHT_PLAYER_TESTS=OFF -DTAGWRIGHT_TESTS=ON
cmake --build "$tsan" -j"$(nproc)" --target photoreel pixelreel indexreel jobs_test
ctest --test-dir "$tsan" --output-on-failure -R Jobs

# The fuzz targets once more as clang builds them for fuzzing (libFuzzer,
# coverage-guided, under its sanitizers), each over its seeds and past
# crashers, so that the fuzzing build keeps building.
fuzz=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=Debug -DTAGWRIGHT_FUZZ=ON -DTAGWRIGHT_TESTS=ON \
  -DTAGWRIGHT_PLAYER_TESTS=OFF
targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086  # one word a target
cmake --build "$fuzz" -j"$(nproc)" --target $targets
ctest --test-dir "$fuzz" --output-on-failure -R '^fuzz_'
