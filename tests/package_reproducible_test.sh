#!/usr/bin/env bash
# Two builds of one tree in two build directories, packaged at two different moments,
# make the same .deb byte for byte: no build path and no build time goes into it, and
# with SOURCE_DATE_EPOCH unset every file and member carries NEWS.md's newest date.
# Usage: package_reproducible_test.sh SOURCE_DIR BUILD_DIR
#   BUILD_DIR  a configured and built tree; the second build copies its settings
set -euo pipefail
# shellcheck source=require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools cmake cpack dpkg-deb dpkg-shlibdeps ar tar
source_dir=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$*" >&2; exit 1; }

# The second build takes every setting that shapes the programs from the first one; it
# needs no tests and no benchmarks, which the package does not hold.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
settings=()
for name in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS CMAKE_INSTALL_PREFIX \
  TALLYKEEP_SANITIZE TALLYKEEP_HARDEN TALLYKEEP_STATIC_RUNTIME TALLYKEEP_REPRODUCIBLE; do
  settings+=("-D$name=$(cached "$name")")
done
other=$scratch/another-build
cmake -S "$source_dir" -B "$other" "${settings[@]}" -DTALLYKEEP_BUILD_TESTS=OFF \
  -DTALLYKEEP_BUILD_BENCH=OFF >/dev/null
cmake --build "$other" --parallel 2 >/dev/null

unset SOURCE_DATE_EPOCH
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/first" >/dev/null
sleep 1.1 # so that a time stamp of the packaging itself would differ
cpack --config "$other/CPackConfig.cmake" -G DEB -B "$scratch/second" >/dev/null
first=("$scratch"/first/*.deb)
second=("$scratch"/second/*.deb)
((${#first[@]} == 1 && ${#second[@]} == 1)) || fail "each build should make one package"

if ! cmp -s "${first[0]}" "${second[0]}"; then
  for side in first second; do
    deb=("$scratch/$side"/*.deb)
    mkdir "$scratch/$side/root"
    dpkg-deb -R "${deb[0]}" "$scratch/$side/root"
    { ar tv "${deb[0]}"; dpkg-deb -c "${deb[0]}"; } >"$scratch/$side/listing"
  done
  fail "the two builds made different packages:"$'\n'"$(
    diff "$scratch/first/listing" "$scratch/second/listing"
    diff -r "$scratch/first/root" "$scratch/second/root")"
fi
package=${first[0]}

# NEWS.md's newest version is the changelog's first entry, and its day the package's date.
newest=$(sed -n 's/^## [^ ]* (\([0-9-]*\))$/\1/p' "$source_dir/NEWS.md" | sort | tail -n 1)
[[ -n "$newest" ]] || fail "NEWS.md has no dated version"
stamp="$newest 00:00"
while read -r _ _ _ day time _; do
  [[ "$day $time" == "$stamp" ]] || fail "a file of the package is dated $day $time, not $stamp"
done < <(TZ=UTC dpkg-deb -c "$package")
while read -r _ _ _ month day time year _; do
  [[ "$(TZ=UTC date -d "$month $day $year $time" +%F\ %H:%M)" == "$stamp" ]] ||
    fail "a member of the package is dated $month $day $time $year, not $stamp"
done < <(TZ=UTC ar tv "$package")

mkdir "$scratch/root"
dpkg-deb -R "$package" "$scratch/root"
for path in "$source_dir" "$build" "$other"; do
  ! grep -rqF -- "$(realpath "$path")" "$scratch/root" || fail "the package holds the path $path"
done
echo "reproducible: $(basename "$package")"
