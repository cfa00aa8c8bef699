#!/usr/bin/env bash
# The built manual pages format without a single warning from man, groff and its
# preprocessors, or mandoc's lint, hold every section a reader looks for, and give every
# row of the option table (as the program's --help lists them) an item of OPTIONS, and
# every row of the command table one of COMMANDS.
# Usage: man_page_test.sh BUILD_DIR
set -euo pipefail
# shellcheck source=require_tools.sh
source "$(dirname "$0")/require_tools.sh"
require_tools man groff tbl mandoc
build=$1

fail() { echo "$*" >&2; exit 1; }

# Counts characters, not bytes: the page's quotes and hyphens are UTF-8.
fits_60_columns() {
  local LC_ALL=C.UTF-8 line
  while IFS= read -r line; do
    ((${#line} <= 60)) || fail "$1: a line wider than 60 columns:"$'\n'"$line"
  done <<<"$2"
}

# Prints each place where the page as formatted ($2) splits a name across two lines: a
# word broken by hyphenation (groff's U+2010) or after its own hyphen or slash that,
# joined again, is an option, the program's name, a file name or path, a name with an
# underscore (a field, a flag, a variable) or the CSV header.
split_names() {
  LC_ALL=C.UTF-8 awk -v width="$1" '
    # The word alone, without the brackets, quotes and punctuation around it.
    function trimmed(s) { sub(/^[^-A-Za-z0-9]+/, "", s); sub(/[^A-Za-z0-9]+$/, "", s); return s }
    NR > 1 && (prev ~ /[^ ]‐$/ || prev ~ /(^| )[[(]*--?[a-z][a-z-]*-$/ || prev ~ /[^ ]\/$/) {
      n = split(prev, before, " "); fragment = before[n]; sub(/‐$/, "", fragment)
      split($0, after, " "); joined = trimmed(fragment after[1])
      if (joined ~ /^-|tallykeep|TALLYKEEP|[A-Za-z]\.[a-z]|\/|_|,/)
        printf "at %d columns: %s|%s\n", width, prev, $0
    }
    { prev = $0 }' <<<"$2"
}

for page in "$build/man/tallykeep.1.gz" "$build/man/tallykeep-alt.1.gz"; do
  # A page with a table must ask man for tbl on its first line; man runs only the
  # preprocessors that line names.
  source=$(gzip -dc "$page")
  if grep -q '^\.TS' <<<"$source"; then
    [[ $(head -n 1 <<<"$source") == "'\\\" t" ]] || fail "$page has a table but no tbl marker"
  fi
  for width in 60 80 132; do
    # As Debian's lint runs it: every warning man, the preprocessors and groff have to
    # give, on stderr.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=$width \
      man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [[ -z "$warnings" ]] || fail "$page at width $width:"$'\n'"$warnings"
  done
  lint=$(mandoc -Tlint "$page" 2>&1) || true
  [[ -z "$lint" ]] || fail "mandoc -Tlint $page:"$'\n'"$lint"

  # At any width: an option or file name is never hyphenated (\% before it), the synopsis
  # is not spread out to the margin, and no line, a preformatted one included, runs past
  # a 60-column screen.
  # The guard may stand before a bracket that opens the word ("\%[\-\-json]"): after the
  # word's first character, \% marks a place to hyphenate instead.
  unguarded=$(grep -v '^\.\\"' <<<"$source" |
    grep -nP '(?<!\\%)(?<!\\%[[(])(?<!\\%[[(] )(\\-\\-[a-z]|(?<![a-zA-Z/])account\.(dat|log)\b)' || true)
  [[ -z "$unguarded" ]] || fail "$page: an option or file name without \\%:"$'\n'"$unguarded"
  # And as formatted, at the widths of a narrow and of a common terminal.
  for width in 60 80; do
    split=$(split_names "$width" "$(LC_ALL=C.UTF-8 MANWIDTH=$width man -l "$page" 2>/dev/null)")
    [[ -z "$split" ]] || fail "$page: a name split across lines:"$'\n'"$split"
  done
  narrow=$(LC_ALL=C.UTF-8 MANWIDTH=60 man -l "$page" 2>/dev/null)
  synopsis=$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' <<<"$narrow")
  ! grep -q '[^ ]  ' <<<"$synopsis" || fail "$page: the synopsis is justified:"$'\n'"$synopsis"
  fits_60_columns "$page" "$narrow"

  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  ! grep -q 'tab(;)' <<<"$text" || fail "$page: the table was printed as tbl's input"
  for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" ENVIRONMENT FILES NOTES \
    EXAMPLES "REPORTING BUGS" "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$page: no $section section"
  done
  # The item begins as the help's line does: "-h, --help", "--import-csv".
  options=$(sed -n '/^OPTIONS$/,/^EXIT STATUS$/p' <<<"$text")
  program=$(basename "$page" .1.gz)
  rows=$("$build/$program" --help | sed -n -E 's/^  ((-[[:alpha:]], )?--[a-z-]+).*/\1/p')
  [[ -n "$rows" ]] || fail "$program --help lists no options"
  while IFS= read -r row; do
    grep -qE "^       $row( |\$)" <<<"$options" || fail "$page: OPTIONS has no item for $row"
  done <<<"$rows"
  # Every command --help lists, "  open NUMBER ..." or "  list   ...", has an item of
  # COMMANDS.
  commands=$(sed -n '/^COMMANDS$/,/^OPTIONS$/p' <<<"$text")
  rows=$("$build/$program" --help | sed -n -E 's/^  ([a-z]+)( [A-Z[]|  ).*/\1/p')
  [[ -n "$rows" ]] || fail "$program --help lists no commands"
  while IFS= read -r row; do
    grep -qE "^       $row( |\$)" <<<"$commands" || fail "$page: COMMANDS has no item for $row"
  done <<<"$rows"
done
echo "both manual pages are clean"
