#!/usr/bin/env bash
# A first run of the programs in a checkout leaves `git status` clean: the tree's
# .gitignore lists the register, its journal, the scratch file a killed close or import
# leaves, and the build directories.
# Usage: gitignore_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
# shellcheck source=require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools git
source_dir=$1
build=$2
checkout=$(mktemp -d)
trap 'rm -rf "$checkout"' EXIT

fail() { echo "$*" >&2; exit 1; }

cd "$checkout"
git init -q .
cp "$source_dir/.gitignore" .
git add .gitignore
git -c user.name=test -c user.email=test@example.invalid commit -q -m ignore

# An account opened, credited and closed, then one opened and the register imported into
# itself: the register, the journal and every scratch file a change makes.
printf '1\n7\nAnn\nS\n150\n\n2\n7\n50\n\n6\n7\n\n1\n8\nBob\nC\n20\n\n8\n' |
  "$build/tallykeep" >/dev/null
"$build/tallykeep-alt" --export-csv >export.csv.tmp
"$build/tallykeep-alt" --import-csv export.csv.tmp --duplicates >/dev/null 2>&1
rm export.csv.tmp
[[ -s account.dat && -s account.log ]] || fail "the run made no register or no journal"
# What a killed copy leaves: its scratch file, and the build directories of the presets.
touch Temp.dat.Ab12Cd
mkdir build build-package
touch build/CMakeCache.txt build-package/CMakeCache.txt

status=$(git status --porcelain --untracked-files=all)
[[ -z "$status" ]] || fail "git status after a run in the checkout:"$'\n'"$status"
echo "a run leaves the checkout clean"
