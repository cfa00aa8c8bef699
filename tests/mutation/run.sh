#!/usr/bin/env bash
# The mutation check: applies each deliberate breakage in tests/mutation/breakages.sh,
# one at a time, to a copy of the tree, builds the programs, runs the tests that guard
# the register's durability, the locks between copies, the journal, the import and the
# input rules, and reports every breakage they did not catch. Not part of the test
# command: it builds and runs many times.
#
# With --check-only it builds and runs nothing: it only makes sure that every breakage
# still applies to the tree, each of its substitutions changing the file, so that a change
# that moves the code fails the test command (mutation_breakages_apply) at once.
#
# Usage: tests/mutation/run.sh [--check-only] [REGEX]
#   REGEX: only the breakages whose name matches it
# Exit status: 0 when every breakage applies and, without --check-only, was caught; 1 when
# one no longer applies to the code, does not build or was not caught.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
check_only=false
if [[ "${1:-}" == --check-only ]]; then
  check_only=true
  shift
fi
filter=${1:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/tallykeep-mutation-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Some tests run the programs as a second user, who must reach them.
chmod 755 "$work"
copy="$work/tree"
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# The tests that must catch a breakage: all but the style checks, the installed form, the
# random stress runs (a breakage must be caught every time, not by chance) and the fuzzing.
skipped='sources_pass|scripts_pass|mutation_breakages|package_is|man_pages|completion_offers|Stress|sanitizer_reports'

# Applies the substitutions, in order, to `file` in place. Prints the number of the first
# one that changes nothing (or fails) and returns 1 then.
apply_breakage() {
  local file=$1
  shift
  local before="$work/before" index=0 substitution
  for substitution in "$@"; do
    index=$((index + 1))
    cp "$file" "$before"
    if ! perl -0pi -e "$substitution" "$file" 2>"$work/perl.log" || cmp -s "$before" "$file"; then
      echo "$index"
      return 1
    fi
  done
}

names=()
listed() {
  local name=$1 known
  for known in "${names[@]}"; do [[ "$known" != "$name" ]] || return 0; done
  names+=("$name")
  return 1
}

caught=0
applying=0
missed=()
stale=()
# Check only: each breakage is tried on a copy of its own file.
check_breakage() {
  local name=$1 file=$2
  shift 2
  if listed "$name"; then
    echo "STALE      $name: listed twice"
    stale+=("$name")
    return 0
  fi
  [[ -z "$filter" || "$name" =~ $filter ]] || return 0
  if [[ ! -f "$source_dir/$file" ]]; then
    echo "STALE      $name: there is no $file"
    stale+=("$name")
    return 0
  fi
  cp "$source_dir/$file" "$work/file"
  local failed
  if failed=$(apply_breakage "$work/file" "$@"); then
    applying=$((applying + 1))
  else
    echo "STALE      $name: substitution $failed no longer changes $file"
    cat "$work/perl.log"
    stale+=("$name")
  fi
}

# The whole check: each breakage is applied to the built copy, which is rebuilt and tested.
run_breakage() {
  local name=$1 file=$2
  shift 2
  [[ -z "$filter" || "$name" =~ $filter ]] || return 0
  local original="$work/original" failed
  cp "$copy/$file" "$original"
  if ! failed=$(apply_breakage "$copy/$file" "$@"); then
    echo "STALE      $name: substitution $failed no longer changes $file"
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

echo "== every breakage applies"
breakage() { check_breakage "$@"; }
# shellcheck source=tests/mutation/breakages.sh
source "$source_dir/tests/mutation/breakages.sh"
for name in "${stale[@]}"; do echo "no longer applies: $name"; done
if [[ "$check_only" == true || ${#stale[@]} -gt 0 ]]; then
  echo "== $applying applying, ${#stale[@]} no longer applying"
  ((${#stale[@]} == 0 && applying > 0))
  exit
fi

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

echo "== breakages"
breakage() { run_breakage "$@"; }
# shellcheck source=tests/mutation/breakages.sh
source "$source_dir/tests/mutation/breakages.sh"

echo "== $caught caught, ${#missed[@]} not caught, ${#stale[@]} no longer applying"
for name in "${missed[@]}"; do echo "not caught: $name"; done
for name in "${stale[@]}"; do echo "no longer applies: $name"; done
((${#missed[@]} == 0 && ${#stale[@]} == 0 && caught > 0))
