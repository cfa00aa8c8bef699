#!/usr/bin/env bash
# The mutation check: applies each deliberate breakage in tests/mutation/breakages.sh,
# one at a time, to a copy of the tree, builds the programs, runs the tests that guard
# the register's durability and the locks between copies, and reports every breakage
# they did not catch. Not part of the test command: it builds and runs many times.
#
# Usage: tests/mutation/run.sh [REGEX]   (only the breakages whose name matches the regex)
# Exit status: 0 when every breakage was caught; 1 when one was not, or when one no longer
# applies to the code or does not build.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
filter=${1:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/tallykeep-mutation-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Some tests run the programs as a second user, who must reach them.
chmod 755 "$work"
copy="$work/tree"
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# The tests that must catch a breakage: all but the style checks, the installed form, the
# random stress runs (a breakage must be caught every time, not by chance) and the fuzzing.
skipped='sources_pass|package_holds|man_pages|Stress|sanitizer_reports'

echo "== copying the tree and building it"
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 cp --parents -t "$copy")
cmake -S "$copy" -B "$copy/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.log"
cmake --build "$copy/build" -j "$jobs" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "the unbroken tree does not build" >&2; exit 1; }
echo "== the unbroken tree passes the tests"
ctest --test-dir "$copy/build" -j "$jobs" -E "$skipped" >"$work/clean.log" 2>&1 ||
  { tail -30 "$work/clean.log"; echo "the unbroken tree fails its tests" >&2; exit 1; }

caught=0
missed=()
stale=()
breakage() {
  local name=$1 file=$2 substitution=$3
  [[ -z "$filter" || "$name" =~ $filter ]] || return 0
  local original="$work/original"
  cp "$copy/$file" "$original"
  perl -0pi -e "$substitution" "$copy/$file"
  if cmp -s "$original" "$copy/$file"; then
    echo "STALE      $name: the pattern no longer matches $file"
    stale+=("$name")
  elif ! cmake --build "$copy/build" -j "$jobs" >"$work/build.log" 2>&1; then
    echo "STALE      $name: the broken $file does not build"
    stale+=("$name")
  elif ctest --test-dir "$copy/build" -j "$jobs" -E "$skipped" --stop-on-failure \
    >"$work/test.log" 2>&1; then
    echo "NOT CAUGHT $name"
    missed+=("$name")
  else
    echo "caught     $name ($(grep -m1 -o '[A-Za-z_]*\.[A-Za-z_]* .*\*\*\*Failed' "$work/test.log" |
      sed 's/ *\.*\*\*\*Failed//; s/ \.\.*//' || echo "a test failed"))"
    caught=$((caught + 1))
  fi
  cp "$original" "$copy/$file"
}

echo "== breakages"
# shellcheck source=tests/mutation/breakages.sh
source "$source_dir/tests/mutation/breakages.sh"

echo "== $caught caught, ${#missed[@]} not caught, ${#stale[@]} no longer applying"
for name in "${missed[@]}"; do echo "not caught: $name"; done
for name in "${stale[@]}"; do echo "no longer applies: $name"; done
((${#missed[@]} == 0 && ${#stale[@]} == 0 && caught > 0))
