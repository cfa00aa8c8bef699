#!/usr/bin/env bash
# Says which tests were skipped, and why, from the JUnit files CTest writes
# (--output-junit): each skipped test on a line of its own, then one line that sums them
# up by reason. A GoogleTest skip's reason is the line after its "Skipped"; a shell
# test's is what it printed after "skipped: ".
# Usage: skipped_tests.sh DIR, where DIR holds BUILD.xml for each build's run and, for
# what was skipped outside CTest, BUILD.tsv lines of "NAME<TAB>REASON".
set -euo pipefail
dir="$1"

# One "BUILD<TAB>NAME<TAB>REASON" line for each skipped test.
skipped_lines() {
  local file build
  for file in "$dir"/*.xml; do
    [[ -e "$file" ]] || continue
    build=$(basename "$file" .xml)
    awk -v build="$build" '
      function unescape(text) {
        gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
        gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
        return text
      }
      /<testcase / {
        name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
        skipped = $0 ~ /status="notrun"/; reason = ""; next_is_reason = 0
        next
      }
      { text = $0; sub(/^[ \t]*<system-out>/, "", text) }
      skipped && next_is_reason { reason = text; next_is_reason = 0 }
      skipped && reason == "" && text ~ /: Skipped$/ { next_is_reason = 1 }
      skipped && reason == "" && text ~ /^skipped: / { reason = text; sub(/^skipped: /, "", reason) }
      /<\/testcase>/ {
        if (skipped) {
          if (reason == "") reason = "no reason given"
          printf "%s\t%s\t%s\n", build, unescape(name), unescape(reason)
        }
        skipped = 0
      }' "$file"
  done
  for file in "$dir"/*.tsv; do
    [[ -e "$file" ]] || continue
    build=$(basename "$file" .tsv)
    sed "s/^/$build\t/" "$file"
  done
}

lines=$(skipped_lines)
if [[ -z "$lines" ]]; then
  echo "skipped: none"
  exit 0
fi
echo "== skipped tests"
awk -F '\t' '{ printf "%s build: %s: %s\n", $1, $2, $3 }' <<<"$lines"
# The last line: how many, then each reason with its count, the most common first.
awk -F '\t' '{ count[$3]++; total++ }
  END {
    line = "skipped " total (total == 1 ? " test" : " tests") ":"
    n = 0
    for (reason in count) order[++n] = reason
    for (i = 1; i <= n; i++) {
      for (j = i + 1; j <= n; j++) {
        if (count[order[j]] > count[order[i]] ||
            (count[order[j]] == count[order[i]] && order[j] < order[i])) {
          swap = order[i]; order[i] = order[j]; order[j] = swap
        }
      }
    }
    for (i = 1; i <= n; i++) line = line (i > 1 ? ";" : "") " " count[order[i]] " for " order[i]
    print line
  }' <<<"$lines"
