#!/usr/bin/env bash
# Builds the programs and the tests twice, plainly and under AddressSanitizer with
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTALLYKEEP_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"

echo "== plain build"
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== sanitizer build"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
