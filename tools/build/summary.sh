#!/usr/bin/env bash
# summary.sh TIMES TABLES START: the closing summary of `make test`: each phase's wall time
# (timed.sh, build-beside.sh) beside its budget (phase-budgets.txt), the whole run's time since
# START (nanoseconds since the epoch), then the test tables test-times.sh wrote. A phase over
# its budget is marked, not failed: a phase's time depends on the machine; the per-test bound
# is the check that fails. The machine line names the CPU model and the cores the run had.
set -uo pipefail
times=$1 tables=$2 start=$3
budgets=$(dirname "$0")/phase-budgets.txt
budget() { awk -v p="$1" '!/^#/ && $1 == p { print $2 }' "$budgets"; }
line() {  # line PHASE SECONDS REST
    local b
    b=$(budget "$1")
    printf 'phase %-16s %7s s  budget %5s s%s%s\n' "$1" "$2" "${b:--}" \
        "$([ -n "$b" ] && awk -v s="$2" -v b="$b" 'BEGIN { exit !(s > b) }' && echo '  OVER BUDGET')" "$3"
}
echo "make test: wall time per phase (budgets: 2 cores, empty compiler cache)"
# The machine's kind beside its figures: a slower core is told from a slower tree.
# A virtual machine may name only the maker's line ("AMD EPYC"): its family, model and clock
# tell two kinds of that line apart.
model=$(awk -F': *' '/^model name/ { n = $2 } /^cpu family/ { f = $2 } /^model\t/ { m = $2 }
    /^cpu MHz/ { h = $2 } /^$/ { exit }
    END { if (n != "") printf "%s (family %s, model %s, %d MHz)", n, f, m, h }' /proc/cpuinfo 2>/dev/null)
echo "machine: ${model:-unknown CPU}, $(nproc) of $(nproc --all) cores"
if [ -f "$times" ]; then
    while read -r _ phase seconds _ rest; do
        line "$phase" "$seconds" "${rest:+  $rest}"
    done <"$times"
fi
if [ -n "$start" ]; then
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    line whole "$((ms / 1000)).$((ms % 1000 / 100))" ""
fi
[ -f "$tables" ] && cat "$tables"
exit 0
