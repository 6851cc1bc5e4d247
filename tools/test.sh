#!/usr/bin/env bash
# Sets everything up and runs the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tests/player/install.sh  # the player tests' npm packages, when missing
build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTAGWRIGHT_SANITIZE=ON -DTAGWRIGHT_TESTS=ON
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
