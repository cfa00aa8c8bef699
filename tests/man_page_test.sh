#!/usr/bin/env bash
# The built manual pages format without a single warning from man or groff.
# Usage: man_page_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/require_tools.sh"
require_tools man groff
build=$1

for page in "$build/man/tallykeep.1.gz" "$build/man/tallykeep-alt.1.gz"; do
  for width in 60 80 132; do
    # As Debian's lint runs it: every warning groff and man have to give, on stderr.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=$width \
      man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    if [[ -n "$warnings" ]]; then
      echo "$page at width $width:" >&2
      echo "$warnings" >&2
      exit 1
    fi
  done
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES NOTES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || { echo "$page: no $section section" >&2; exit 1; }
  done
done
echo "both manual pages are clean"
