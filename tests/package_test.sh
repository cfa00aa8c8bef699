#!/usr/bin/env bash
# `cmake --install` and the Debian package put both programs and both manual pages in
# place, and the package's metadata is complete.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/require_tools.sh"
require_tools cmake cpack dpkg-deb dpkg-shlibdeps gzip file
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for program in tallykeep tallykeep-alt; do
  [[ -x "$scratch/prefix/bin/$program" ]] || fail "not installed: bin/$program"
  "$scratch/prefix/bin/$program" --version | grep -qx "$program [0-9.]*" ||
    fail "installed $program does not say its name and version"
  gzip -t "$scratch/prefix/share/man/man1/$program.1.gz" || fail "bad man page for $program"
done
gzip -dc "$scratch/prefix/share/man/man1/tallykeep-alt.1.gz" | grep -q '^\.SH NAME' ||
  fail "tallykeep-alt's page does not lead to the manual"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
packages=("$scratch"/package/*.deb)
((${#packages[@]} == 1)) && [[ -f "${packages[0]}" ]] || fail "no single package was built"
package=${packages[0]}

contents=$(dpkg-deb -c "$package" | awk '{print $6}')
for path in ./usr/bin/tallykeep ./usr/bin/tallykeep-alt \
  ./usr/share/man/man1/tallykeep.1.gz ./usr/share/man/man1/tallykeep-alt.1.gz; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done

[[ $(dpkg-deb -f "$package" Package) == tallykeep ]] || fail "wrong package name"
[[ $(dpkg-deb -f "$package" Maintainer) == "TallyKeep maintainers <maintainers@tallykeep.invalid>" ]] ||
  fail "wrong maintainer"
description=$(dpkg-deb -f "$package" Description)
(($(wc -l <<<"$description") > 1)) || fail "the description has no long part"
dpkg-deb -f "$package" Depends | grep -q 'libc6' || fail "no dependencies from shlibdeps"
echo "installed and packaged: $(basename "$package")"
