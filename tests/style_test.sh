#!/usr/bin/env bash
# The project's own sources pass clang-format (.clang-format) or clang-tidy (.clang-tidy).
# Usage: style_test.sh format SOURCE_DIR
#        style_test.sh tidy SOURCE_DIR BUILD_DIR
set -euo pipefail
# shellcheck source=require_tools.sh
source "$(dirname "$0")/require_tools.sh"
mode=$1
source_dir=$2

case "$mode" in
format)
  require_tools clang-format
  mapfile -t files < <(cd "$source_dir" && find account console operations shell tests bench \
    \( -name '*.cpp' -o -name '*.h' \) -type f 2>/dev/null | sort)
  ((${#files[@]} > 0)) || { echo "no sources found" >&2; exit 1; }
  cd "$source_dir"
  clang-format --dry-run --Werror "${files[@]}"
  echo "${#files[@]} files are formatted"
  ;;
tidy)
  require_tools clang-tidy
  build_dir=$3
  database="$build_dir/compile_commands.json"
  [[ -f "$database" ]] || { echo "no $database" >&2; exit 1; }
  # Every unit this build compiles from the source tree; headers come in through them.
  mapfile -t files < <(grep -o '"file": "[^"]*"' "$database" | sed 's/^"file": "//; s/"$//' |
    grep -F "$(cd "$source_dir" && pwd)/" | grep -vF "$(cd "$build_dir" && pwd)/" | sort -u)
  ((${#files[@]} > 0)) || { echo "no units in $database" >&2; exit 1; }
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  status=0
  printf '%s\n' "${files[@]}" |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$build_dir" --quiet >"$log" 2>&1 || status=$?
  grep -v '^[0-9]* warnings\? generated\.$' "$log" || true
  ((status == 0)) || { echo "clang-tidy found faults" >&2; exit 1; }
  echo "${#files[@]} units pass clang-tidy"
  ;;
*)
  echo "unknown mode: $mode" >&2
  exit 2
  ;;
esac
