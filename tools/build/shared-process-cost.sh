#!/usr/bin/env bash
# shared-process-cost.sh BUILD_DIR [JOBS] [KIND]: what sharing a process (KIND shard, the
# default) or forking each case from one started process (KIND forks) saves. Runs the cases of
# the programs CTest runs as `<program>.<KIND>.<i>` twice, JOBS at a time (default 5, as
# `make test` on 2 cores): one process per case, as CTest ran them before, then as those tests
# run them. Prints the processes started and their CPU seconds (user+sys, children included),
# which a loaded machine changes far less than wall time. The sanitizer options are the
# suite's (`make run-tests-asan`).
set -euo pipefail
build=$(cd "$1" && pwd) jobs=${2:-5} kind=${3:-shard}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=intercept_tls_get_addr=0 KAVRO_TEST_BIN_DIR=$build/bin
shards=$(ctest --test-dir "$build" -N | sed -n "s/.*Test *#[0-9]*: \\(.*\\.$kind\\.[0-9]*\\)\$/\\1/p")
[ -n "$shards" ] || { echo "no $kind tests in $build" >&2; exit 1; }
fork=
[ "$kind" = forks ] && fork=KAVRO_TEST_FORK_EACH=1
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
for prog in $(sed "s/\\.$kind\\.[0-9]*\$//" <<<"$shards" | sort -u); do
    "$build/bin/$prog" --gtest_list_tests |
        awk -v p="$build/bin/$prog" '/^[^ ]/ { s = $1 } /^  / { print p, s $1 }' >>"$work/cases"
done
while read -r shard; do
    prog=${shard%."$kind".*}
    n=$(grep -c "^$prog\.$kind\." <<<"$shards")
    echo "$build/bin/$prog $n ${shard##*.}" >>"$work/shards"
done <<<"$shards"
measure() {  # measure LABEL FILE COMMAND: COMMAND run once per line of FILE, JOBS at once
    local label=$1 file=$2 cmd=$3
    /usr/bin/time -f "%U %S %e" -o "$work/time" xargs -P "$jobs" -L 1 bash -c "$cmd" <"$file" || true
    read -r user sys wall <"$work/time"
    printf '%-18s %5d processes  %7.1f s CPU (user %.1f, sys %.1f)  %6.1f s wall\n' "$label" \
        "$(wc -l <"$file")" "$(echo "$user + $sys" | bc)" "$user" "$sys" "$wall"
}
measure "a process a case" "$work/cases" \
    '"$0" --gtest_filter="$1" >/dev/null 2>&1 || echo "failed: $0 $1" >&2'
measure "$kind" "$work/shards" \
    "$fork"' GTEST_TOTAL_SHARDS=$1 GTEST_SHARD_INDEX=$2 "$0" >/dev/null 2>&1 || echo "failed: $0 shard $2" >&2'
