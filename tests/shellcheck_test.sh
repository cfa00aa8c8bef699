#!/usr/bin/env bash
# Every shell script in the tree passes shellcheck (.shellcheckrc): each *.sh file, and
# each other file that starts with a shell's #! line or names its shell for shellcheck
# near its top.
# Usage: shellcheck_test.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools shellcheck
cd "$1"

scripts=()
while IFS= read -r -d '' file; do
  if [[ "$file" == *.sh ]] ||
    awk 'NR == 1 && /^#!.*[\/ ](ba|da)?sh( |$)/ { found = 1 } /^# shellcheck shell=/ { found = 1 }
      NR == 5 { exit } END { exit !found }' "$file"; then
    scripts+=("$file")
  fi
done < <(find . -type d \( -name .git -o -name 'build*' -o -name out \) -prune -o -type f -print0)
((${#scripts[@]} > 0)) || { echo "no scripts found" >&2; exit 1; }
shellcheck -x "${scripts[@]}"
echo "${#scripts[@]} scripts pass shellcheck"
