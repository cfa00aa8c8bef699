#!/usr/bin/env bash
# Builds the programs and the tests plainly and under AddressSanitizer with
# UndefinedBehaviorSanitizer (the "sanitize" preset) and runs every test of the programs
# in both builds; builds the programs as the Debian package does (the "package" preset,
# on the system's C++ runtime) and tests the package, and that a second build makes the
# same one; then a bounded fuzz run of the menu dialogue in a build made by clang
# (libFuzzer).
#
# Each check of the sources (clang-format, clang-tidy, shellcheck, the mutation list) runs
# once, in the plain build (the sanitizer build does not register them), and each test of
# the installed form (the package, the manual pages, the completion) once, in the package
# build.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cmake --preset sanitize
cmake --build --preset sanitize
# Only what the package holds, since its tests are those of the installed form; cpack then
# packs what is built instead of building everything first.
cmake --preset package -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build --preset package --target tallykeep tallykeep-alt tallykeep_man tallykeep_changelog \
  tallykeep_completion
installed_form='^(package_is_complete_hardened_and_lintian_clean|package_is_reproducible|man_pages_are_lint_clean|completion_offers_the_options)$'

# Each run's JUnit file says what it skipped and why: the last line sums it up, whether
# the runs passed or not, and the status stays the runs' own.
skips=$(mktemp -d)
sum_up_skips() {
  local status=$?
  bash tests/skipped_tests.sh "$skips" || true
  rm -rf "$skips"
  exit "$status"
}
trap sum_up_skips EXIT

# GCC builds the programs; the fuzz target needs clang and its libFuzzer runtime.
fuzz_compiler=$(command -v clang++-14 || command -v clang++ || true)
fuzz=false
if [[ -n "$fuzz_compiler" ]] &&
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
  "$fuzz_compiler" -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$fuzz_compiler" \
    -DTALLYKEEP_FUZZ=ON -DTALLYKEEP_BUILD_TESTS=OFF \
    -DTALLYKEEP_FUZZ_SECONDS="${TALLYKEEP_FUZZ_SECONDS:-60}"
  cmake --build build-fuzz --target menu_fuzzer csv_import_fuzzer
  fuzz=true
elif [[ "${CI:-}" == true ]]; then
  echo "clang++ with libFuzzer is missing (.ci/run installs clang-14 and libclang-rt-14-dev)" >&2
  exit 1
fi

echo "== plain build"
ctest --test-dir build --output-on-failure -E "$installed_form" --output-junit "$skips/plain.xml"
echo "== sanitizer build"
ctest --preset sanitize --output-junit "$skips/sanitizer.xml"
echo "== package build: the package, its manual pages and completion"
ctest --preset package -R "$installed_form" --output-junit "$skips/package.xml"
if [[ "$fuzz" == true ]]; then
  echo "== fuzz run (${TALLYKEEP_FUZZ_SECONDS:-60} s)"
  ctest --test-dir build-fuzz --output-on-failure --output-junit "$skips/fuzz.xml"
else
  echo "== fuzz run skipped: clang++ with libFuzzer is not installed"
  printf 'fuzz run\tclang++ with libFuzzer is not installed (Debian packages clang-14 and %s)\n' \
    libclang-rt-14-dev >"$skips/fuzz.tsv"
fi
