#!/usr/bin/env bash
# `cmake --install` and the Debian package put both programs, their manual pages and
# completions in place; the package carries its copyright and changelog, its programs
# are linked and hardened as the build says, and lintian finds nothing to report.
# Usage: package_test.sh BUILD_DIR RUNTIME HARDENING
#   RUNTIME    shared (the system's libstdc++) or static (the C++ runtime linked in)
#   HARDENING  none, full, or fortified (full, and the optimiser lets _FORTIFY_SOURCE work)
# The build's compile_commands.json tells which flags its units were built with.
set -euo pipefail
# shellcheck source=require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools cmake cpack dpkg-deb dpkg-shlibdeps gzip file readelf
build=$1
runtime=$2
hardening=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for program in tallykeep tallykeep-alt; do
  [[ -x "$scratch/prefix/bin/$program" ]] || fail "not installed: bin/$program"
  "$scratch/prefix/bin/$program" --version | grep -qx "$program [0-9.]*" ||
    fail "installed $program does not say its name and version"
  gzip -t "$scratch/prefix/share/man/man1/$program.1.gz" || fail "bad man page for $program"
  [[ -r "$scratch/prefix/share/bash-completion/completions/$program" ]] ||
    fail "no bash completion installed for $program"
done
# A lintian override means something only inside the package.
[[ ! -e "$scratch/prefix/share/lintian" ]] || fail "a plain install put share/lintian in place"
alt_page=$(gzip -dc "$scratch/prefix/share/man/man1/tallykeep-alt.1.gz")
grep -q '^\.SH NAME' <<<"$alt_page" || fail "tallykeep-alt's page does not lead to the manual"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
packages=("$scratch"/package/*.deb)
if ((${#packages[@]} != 1)) || [[ ! -f "${packages[0]}" ]]; then
  fail "no single package was built"
fi
package=${packages[0]}

contents=$(dpkg-deb -c "$package" | awk '{print $6}')
doc=./usr/share/doc/tallykeep
for path in ./usr/bin/tallykeep ./usr/bin/tallykeep-alt \
  ./usr/share/man/man1/tallykeep.1.gz ./usr/share/man/man1/tallykeep-alt.1.gz \
  ./usr/share/bash-completion/completions/tallykeep \
  ./usr/share/bash-completion/completions/tallykeep-alt \
  "$doc/copyright" "$doc/changelog.gz" ./usr/share/lintian/overrides/tallykeep; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done

[[ $(dpkg-deb -f "$package" Package) == tallykeep ]] || fail "wrong package name"
[[ $(dpkg-deb -f "$package" Maintainer) == "TallyKeep maintainers <maintainers@tallykeep.invalid>" ]] ||
  fail "wrong maintainer"
description=$(dpkg-deb -f "$package" Description)
(($(wc -l <<<"$description") > 1)) || fail "the description has no long part"
for feature in journal --history import; do
  grep -qF -- "$feature" <<<"$description" || fail "the description does not name $feature"
done
depends=$(dpkg-deb -f "$package" Depends)
grep -q 'libc6' <<<"$depends" || fail "no dependencies from shlibdeps"

dpkg-deb -x "$package" "$scratch/root"
head -n 1 "$scratch/root/$doc/copyright" | grep -q '^Format: .*copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$scratch/root/$doc/copyright" || fail "the copyright file names no licence"
# gzip -9n: no file name (flag bit 3), no time stamp, and the best compression (XFL 2).
read -r -a header < <(od -An -tu1 -N9 "$scratch/root/$doc/changelog.gz")
((header[3] & 8)) && fail "changelog.gz keeps a file name"
((header[4] + header[5] + header[6] + header[7] == 0 && header[8] == 2)) ||
  fail "changelog.gz is not made by gzip -9n"
changelog=$(gzip -dc "$scratch/root/$doc/changelog.gz")
[[ "$changelog" == "tallykeep ($(dpkg-deb -f "$package" Version)) "* ]] ||
  fail "the changelog does not start with this version"

# Each tool's output is read whole before it is searched: grep -q would stop reading early
# and fail the pipeline through the writer's SIGPIPE.
for program in tallykeep tallykeep-alt; do
  binary=$scratch/root/usr/bin/$program
  dynamic=$(readelf -dW "$binary")
  case "$runtime" in
  shared)
    grep -q 'NEEDED.*libstdc++\.so' <<<"$dynamic" || fail "$program does not use the system's libstdc++"
    grep -q 'libstdc++6' <<<"$depends" || fail "the package does not depend on libstdc++6"
    ;;
  static)
    ! grep -q 'NEEDED.*libstdc++\.so' <<<"$dynamic" || fail "$program loads libstdc++ though it links it in"
    ;;
  *) fail "unknown runtime: $runtime" ;;
  esac

  [[ "$hardening" == none ]] && continue
  grep -q 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program: no BIND_NOW"
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$program is not a PIE"
  segments=$(readelf -lW "$binary")
  grep -q GNU_RELRO <<<"$segments" || fail "$program: no RELRO segment"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q -E ' __(stack_chk_fail|[a-z0-9_]+_chk)(@|$)' <<<"$symbols" ||
    fail "$program: no stack protector and no checked libc call"
done

# What the binaries cannot show (stack clash and control-flow protection, _FORTIFY_SOURCE,
# format checks) the compile commands of the programs' own units must hold.
if [[ "$hardening" != none ]]; then
  commands=$(awk '/"command":/ { command = $0 }
    /"file":/ && /\/(account|console|operations|shell)\/[^\/"]*\.cpp"/ { print command }' \
    "$build/compile_commands.json")
  [[ -n "$commands" ]] || fail "no compile commands of the programs' units"
  compiler=$(head -n 1 <<<"$commands" | sed 's/^ *"command": "\([^ ]*\) .*/\1/')
  flags=(-fstack-protector-strong -Werror=format-security)
  [[ "$hardening" == fortified ]] && flags+=(-D_FORTIFY_SOURCE=2)
  for flag in -fstack-clash-protection -fcf-protection; do
    echo 'int main() {}' | "$compiler" -x c++ "$flag" -Werror -o /dev/null - 2>/dev/null &&
      flags+=("$flag")
  done
  for flag in "${flags[@]}"; do
    while IFS= read -r command; do
      [[ "$command" == *" $flag "* ]] || fail "a unit of the programs is built without $flag"
    done <<<"$commands"
  done
fi

# lintian judges a package for Debian, which a build without the hardening is not.
if [[ "$hardening" == none ]]; then
  echo "lintian skipped: this build is not hardened"
else
  require_tools lintian
  # Every tag counts, down to info and pedantic: a deliberate one has an override.
  report=$(lintian -i --pedantic --display-info "$package" 2>&1 |
    grep -v '^running with root privileges is not recommended!$' || true)
  ! grep -q '^[EWIPX]: ' <<<"$report" || fail "lintian:"$'\n'"$report"
fi
echo "installed and packaged: $(basename "$package")"
