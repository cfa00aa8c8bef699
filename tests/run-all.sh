#!/usr/bin/env bash
# Builds the programs and the tests twice, plainly and under AddressSanitizer with
# UndefinedBehaviorSanitizer (the "sanitize" preset), and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cmake --preset sanitize
cmake --build --preset sanitize

echo "== plain build"
ctest --test-dir build --output-on-failure
echo "== sanitizer build"
ctest --preset sanitize
