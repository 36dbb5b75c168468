#!/usr/bin/env bash
# test-times.sh SUITE JUNIT BOUND TABLES: reads each test's time from CTest's JUnit file
# (ctest --output-junit), appends the suite's ten longest tests to TABLES for the summary at
# the end of `make test`, and fails (exit 1) naming every test that took longer than BOUND
# seconds, so that a slow test shows the day it is added rather than in the whole run's time.
# The times are CTest's own measure of each test; nothing here is timed.
set -uo pipefail
if [ $# -ne 4 ]; then
    echo "usage: $0 SUITE JUNIT BOUND TABLES" >&2
    exit 2
fi
suite=$1 junit=$2 bound=$3 tables=$4
if [ ! -s "$junit" ]; then
    echo "test-times: FAILED: $suite suite: no test times in $junit" >&2
    exit 1
fi

# "seconds<TAB>name" per test case, longest first.
times=$(awk '
    /<testcase / {
        name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
        t = $0; sub(/.* time="/, "", t); sub(/".*/, "", t)
        gsub(/&lt;/, "<", name); gsub(/&gt;/, ">", name); gsub(/&quot;/, "\"", name)
        gsub(/&apos;/, "\047", name); gsub(/&amp;/, "\\&", name)
        printf "%.1f\t%s\n", t, name
    }' "$junit" | sort -t $'\t' -k1,1 -rn)
count=$(grep -c . <<<"$times")

{
    printf 'ten longest tests of the %s suite (%d tests; bound %s s each):\n' "$suite" "$count" "$bound"
    head -n 10 <<<"$times" | awk -F '\t' '{ printf "  %7.1f s  %s\n", $1, $2 }'
} >>"$tables"

over=$(awk -F '\t' -v bound="$bound" '$1 > bound + 0' <<<"$times")
if [ -n "$over" ]; then
    {
        printf 'test-times: FAILED: %s suite: %d test(s) took longer than the bound of %s s:\n' \
            "$suite" "$(grep -c . <<<"$over")" "$bound"
        awk -F '\t' '{ printf "  %7.1f s  %s\n", $1, $2 }' <<<"$over"
        echo "  (make the test wait for the event it needs, or split it; see docs/building.md)"
    } | tee -a "$tables" >&2
    exit 1
fi
exit 0
