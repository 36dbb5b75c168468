#!/usr/bin/env bash
# test_times_test.sh TOOLS_BUILD_DIR: test-times.sh and summary.sh on JUnit files written here,
# in CTest's form: a test over the bound fails the suite and is named with its time; at or under
# the bound it passes; the table holds the ten longest, longest first, with names as written.
set -uo pipefail
tools=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kavro-test-times.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../expectations.sh"

# junit FILE SECONDS:NAME...: a JUnit file as ctest --output-junit writes it.
junit() {
    local file=$1
    shift
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="x" tests="%d">\n' $#
        for entry in "$@"; do
            printf '\t<testcase name="%s" classname="%s" time="%s" status="run">\n' \
                "${entry#*:}" "${entry#*:}" "${entry%%:*}"
            printf '\t\t<system-out></system-out>\n\t</testcase>\n'
        done
        printf '</testsuite>\n'
    } >"$file"
}

cases=()
for i in $(seq 1 12); do cases+=("$i.25:Group.Case$i"); done
junit "$work/fast.xml" "${cases[@]}" "20:Params/Fifty.Starts&amp;Ends/3"
out=$("$tools/test-times.sh" plain "$work/fast.xml" 20 "$work/tables" 2>&1)
check "every test within the bound passes" [ $? -eq 0 ]
check "within the bound: nothing reported" [ -z "$out" ]
check "the table names the suite, the count and the bound" \
    grep -qF "ten longest tests of the plain suite (13 tests; bound 20 s each):" "$work/tables"
check "the table holds ten tests" [ "$(grep -c ' s  ' "$work/tables")" -eq 10 ]
check "the longest first, its name unescaped" \
    [ "$(sed -n 2p "$work/tables")" = "     20.0 s  Params/Fifty.Starts&Ends/3" ]
check "then the next longest" grep -qF "     12.2 s  Group.Case12" <(sed -n 3p "$work/tables")
check "the shortest are left out" bash -c '! grep -qE "Group.Case(1|2)$" "$1"' _ "$work/tables"

junit "$work/slow.xml" "0.5:Quick.One" "45.5:Planted.Slow" "31:Planted.Slower/1" "3:Quick.Two"
out=$("$tools/test-times.sh" sanitizer "$work/slow.xml" 30 "$work/tables2" 2>&1)
rc=$?
check "a test over the bound fails the suite" [ $rc -eq 1 ]
check "the failure says how many and the bound" \
    grep -qF "sanitizer suite: 2 test(s) took longer than the bound of 30 s" <<<"$out"
check "the failure names each slow test with its time" \
    bash -c 'grep -qF "45.5 s  Planted.Slow" <<<"$1" && grep -qF "31.0 s  Planted.Slower/1" <<<"$1"' _ "$out"
check "the failure names no test within the bound" bash -c '! grep -qF "Quick" <<<"$1"' _ "$out"
check "the failure is in the tables too" grep -qF "took longer than the bound" "$work/tables2"

"$tools/test-times.sh" plain "$work/missing.xml" 20 "$work/tables3" 2>/dev/null
check "a suite without times fails" [ $? -eq 1 ]

printf 'phase build             500.0 s\nphase tests-asan        120.5 s  (failed: exit 8)\n' >"$work/phases"
out=$("$tools/summary.sh" "$work/phases" "$work/tables2" "")
check "the summary marks a phase over its budget" grep -qE "^phase build +500.0 s  budget +[0-9]+ s  OVER BUDGET" <<<"$out"
check "the summary keeps a phase's failure" grep -qE "^phase tests-asan +120.5 s  budget +[0-9]+ s  \(failed: exit 8\)" <<<"$out"
check "the summary names the machine's kind" grep -qE "^machine: .+ \(family [0-9]+, model [0-9]+, [0-9]+ MHz\), [0-9]+ of [0-9]+ cores$" <<<"$out"
check "the summary ends with the test tables" grep -qF "45.5 s  Planted.Slow" <<<"$out"
exit $failed
