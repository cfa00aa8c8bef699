#!/usr/bin/env bash
# The bash completion the build writes from the option table, loaded as bash-completion
# loads it, completes the options of both programs: a prefix to its option, "--" to exactly
# the long options --help lists, and "-" to those and the short forms; at the first word
# the commands, options only once a '-' is typed; a modifier only after the operands its
# command must have; and the register's file to *.dat files and directories.
# Usage: completion_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2

fail() { echo "$*" >&2; exit 1; }

# The installed file is the built one, and it stands on its own.
completion="$build/completion/tallykeep"
! grep -qF "$(cd "$build" && pwd)" "$completion" || fail "$completion names the build tree"
# shellcheck source=../completion/tallykeep.in
source "$completion"

# What the completion offers for the words typed so far, the last one being completed.
completions() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local function_name
  function_name=$(complete -p "$1" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  [[ -n "$function_name" ]] || fail "no completion function for $1"
  "$function_name" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

registers=$(mktemp -d)
trap 'rm -rf "$registers"' EXIT
mkdir "$registers/shop"
touch "$registers/books.dat" "$registers/notes.txt" "$registers/books.log"
commands=$(printf '%s\n' open deposit withdraw transfer edit close show list history export import \
  check backup help | sort)

for program in tallykeep tallykeep-alt; do
  [[ $(completions "$program" --ex) == --export-csv ]] || fail "$program --ex does not complete"
  [[ $(completions "$program" --ch) == --check ]] || fail "$program --ch does not complete"
  help=$("$build/$program" --help)
  listed=$(sed -n -E 's/^  (-[[:alpha:]], )?(--[a-z-]+)( .*)?$/\2/p' <<<"$help" | sort)
  short=$(sed -n -E 's/^  (-[[:alpha:]]), --.*/\1/p' <<<"$help")
  [[ -n "$listed" && -n "$short" ]] || fail "$program --help lists no options"
  [[ $(completions "$program" --) == "$listed" ]] ||
    fail "$program: the completion offers other options than --help lists"
  [[ $(completions "$program" -) == "$(sort <<<"$listed"$'\n'"$short")" ]] ||
    fail "$program: the completion offers other short options than --help lists"
  # At most one option is taken, so nothing follows the first.
  [[ -z $(completions "$program" --check --) ]] || fail "$program completes a second option"
  # The import takes a file, and --dry-run goes with it in either order.
  [[ $(completions "$program" --dry-run --) == --import-csv ]] ||
    fail "$program --dry-run does not complete to --import-csv"
  [[ $(completions "$program" --import-csv a.csv --) == "$(printf '%s\n' --dry-run --duplicates)" ]] ||
    fail "$program --import-csv FILE does not complete to --dry-run and --duplicates"
  [[ $(cd "$source_dir" && completions "$program" --import-csv READ) == README.md ]] ||
    fail "$program --import-csv does not complete a file name"
  # The register's file, in either form: a register file or a directory it may be in.
  for option in -f --file; do
    [[ $(cd "$registers" && completions "$program" "$option" "") == "$(printf '%s\n' books.dat shop)" ]] ||
      fail "$program $option does not complete to the *.dat files and directories"
    [[ $(cd "$registers" && completions "$program" "$option" b) == books.dat ]] ||
      fail "$program $option b does not complete to books.dat"
  done
  [[ $(completions "$program" --dry-run --import-csv a.csv --) == --duplicates ]] ||
    fail "$program offers more than the import's modifier not given yet"
  # The commands, first or after the register's file, and their modifiers after them.
  [[ $(completions "$program" dep) == deposit ]] || fail "$program dep does not complete"
  [[ $(completions "$program" "") == "$commands" ]] ||
    fail "$program offers other words than the commands at the first word"
  [[ $(completions "$program" -f books.dat "") == "$commands" ]] ||
    fail "$program -f FILE offers other words than the commands"
  for file in "-f books.dat" "--file books.dat" "--file=books.dat" "-fbooks.dat"; do
    # shellcheck disable=SC2086 # the file's option and its argument are two words
    [[ $(completions "$program" $file dep) == deposit ]] ||
      fail "$program $file dep does not complete to deposit"
    # shellcheck disable=SC2086
    [[ $(completions "$program" $file show 7 --) == --json ]] ||
      fail "$program $file show 7 does not complete to --json"
  done
  [[ $(completions "$program" show 7 --) == --json ]] ||
    fail "$program show NUMBER does not complete to --json"
  [[ $(completions "$program" list --) == --json ]] || fail "$program list does not complete to --json"
  [[ $(completions "$program" history 7 --s) == --since ]] ||
    fail "$program history NUMBER does not complete to --since"
  [[ $(completions "$program" --json "") == "$(printf '%s\n' check history list show)" ]] ||
    fail "$program --json does not complete to the commands it goes with"
  [[ -z $(completions "$program" show 7 --json --) ]] || fail "$program completes --json twice"
  [[ -z $(completions "$program" deposit 7 --) ]] || fail "$program offers a modifier to deposit"
  [[ $(cd "$source_dir" && completions "$program" import READ) == README.md ]] ||
    fail "$program import does not complete a file name"
  # No modifier before the operands its command must have, and none before a '-'.
  for words in "show" "show --json" "--json show" "transfer 7 9" "open 7 Ann S" \
    "--file=books.dat show" "show -f books.dat" "history 7 --since"; do
    # shellcheck disable=SC2086 # each case is its words
    [[ -z $(completions "$program" $words "") && -z $(completions "$program" $words --) ]] ||
      fail "$program $words offers a modifier before the command's operands"
  done
  for words in "show 7" "list" "history 7"; do
    # shellcheck disable=SC2086
    [[ -z $(completions "$program" $words "") ]] || fail "$program $words offers an option before a '-'"
  done
  [[ $(completions "$program" show -5 -) == --json ]] ||
    fail "$program show with a negative number does not complete to --json"
  [[ $(completions "$program" show -f books.dat 7 --) == --json ]] ||
    fail "$program show -f FILE NUMBER does not complete to --json"
  [[ $(completions "$program" history --) == "$(printf '%s\n' --json --since --until --width)" ]] ||
    fail "$program history does not offer its modifiers before its optional NUMBER"
  [[ $(completions "$program" --dry-run "") == "$(printf '%s\n' close import)" ]] ||
    fail "$program --dry-run offers an option before a '-'"
  # help takes a command.
  [[ $(completions "$program" help "") == "$commands" ]] || fail "$program help does not complete commands"
  [[ $(completions "$program" help ba) == backup ]] || fail "$program help ba does not complete"
done
echo "both programs' options complete"
