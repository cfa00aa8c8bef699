#!/usr/bin/env bash
# skipped_tests.sh reads the reason of each kind of skip out of CTest's JUnit file (a
# GoogleTest skip's line after "Skipped", a shell test's "skipped: " line, the XML's
# escapes undone), leaves out the tests that ran, and sums them up on its last line.
# Usage: skipped_tests_test.sh SOURCE_DIR
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/plain.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="3">
	<testcase name="Trace.NeedsStrace" classname="Trace.NeedsStrace" time="0" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Running main() from gtest_main.cc
[ RUN      ] Trace.NeedsStrace
/src/tests/trace_test.cpp:12: Skipped
strace is not installed (Debian package strace)
[  SKIPPED ] Trace.NeedsStrace (0 ms)
</system-out>
	</testcase>
	<testcase name="Trace.AlsoNeedsStrace" classname="Trace.AlsoNeedsStrace" time="0" status="notrun">
		<system-out>/src/tests/trace_test.cpp:20: Skipped
strace is not installed (Debian package strace)
</system-out>
	</testcase>
	<testcase name="Ran.AndPassed" classname="Ran.AndPassed" time="0" status="run">
		<system-out>/src/tests/x.cpp:1: Skipped
not a skip: the test ran
</system-out>
	</testcase>
	<testcase name="man_pages_are_lint_clean" classname="man_pages_are_lint_clean" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>skipped: mandoc is not installed (Debian package mandoc) &amp; &quot;more&quot;
</system-out>
	</testcase>
</testsuite>
XML
printf 'fuzz run\tclang++ is not installed\n' >"$work/fuzz.tsv"
expected="== skipped tests
plain build: Trace.NeedsStrace: strace is not installed (Debian package strace)
plain build: Trace.AlsoNeedsStrace: strace is not installed (Debian package strace)
plain build: man_pages_are_lint_clean: mandoc is not installed (Debian package mandoc) & \"more\"
fuzz build: fuzz run: clang++ is not installed
skipped 4 tests: 2 for strace is not installed (Debian package strace); 1 for clang++ is not \
installed; 1 for mandoc is not installed (Debian package mandoc) & \"more\""
actual=$(bash "$1/tests/skipped_tests.sh" "$work")
if [[ "$actual" != "$expected" ]]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
rm "$work"/*
[[ $(bash "$1/tests/skipped_tests.sh" "$work") == "skipped: none" ]]
echo "the skipped tests are summed up"
