#!/usr/bin/env bash
# Builds the programs and the benchmark kit, then times every job on generated stores.
#
#   bench/run.sh [N...] [--runs R] [--dir DIR] [--jobs GROUP,...] [--filesystems]
#
# N: store sizes in records (default 1000 100000 1000000 10000000). The stores go under
# the build directory (or DIR), which must be on a real disk: fsync on tmpfs costs nothing.
# The build directory is "build", or TALLYKEEP_BENCH_BUILD when set. --jobs: only those groups
# of jobs (enquiry, list, deposit, transfer, close, open, import). --filesystems (as root):
# the deposit, the close and the import on small ext4 and xfs images on loop devices instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TALLYKEEP_BENCH_BUILD:-build}
cmake -S . -B "$build" -DTALLYKEEP_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tallykeep tallykeep_bench_gen tallykeep_bench_probe >/dev/null
exec python3 bench/run.py --build "$build" "$@"
