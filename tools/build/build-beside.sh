#!/usr/bin/env bash
# build-beside.sh TIMES BUILD_DIR JOBS -- TESTS...: builds BUILD_DIR while TESTS run, in the time
# the tests leave the cores idle (SCHED_IDLE), and finishes that build at normal priority once
# they end. On cores kept busy by other work an idle-priority build gets almost no time, and a
# process may not raise its own priority back without privilege: so the idle build is
# interrupted when the tests end (ninja keeps every step it finished) and run again. Appends
# "build-asan <seconds>" to TIMES for the whole build; exits with the tests' status, else the
# build's.
#
# The tests and each build run in a process group of their own while this script waits for
# them, so its traps fire at once (a foreground command would hold them back until it ended):
# a signal ends them all. Each group also holds a watcher that ends the group once this script
# is gone, so that nothing of it keeps running when the script is killed outright.
set -uo pipefail
times=$1 dir=$2 jobs=$3
shift 3
[ "${1:-}" = -- ] && shift
log=$dir/.build-beside.log
start=$(date +%s%N)
self=$$

# Starts COMMAND in a process group of its own, beside a watcher that ends the group once this
# script or COMMAND has ended; $! is COMMAND's pid (and the group's id).
# Job control only while it starts: with it the group is made, without it no job notices.
in_group() {
    set -m
    (
        leader=$BASHPID
        (while kill -0 "$self" && kill -0 "$leader"; do sleep 0.5; done; kill -TERM 0) </dev/null >/dev/null 2>&1 &
        exec "$@"
    ) &
    set +m
}

in_group chrt --idle 0 cmake --build "$dir" -j "$jobs" >"$log" 2>&1
idle=$!
job=""

# Every group is ended with TERM: a command started in the background of a script ignores INT.
end_all() {
    [ -n "$job" ] && kill -TERM -- "-$job" 2>/dev/null
    kill -TERM -- "-$idle" 2>/dev/null
}
trap end_all EXIT
trap 'end_all; exit 130' INT
trap 'end_all; exit 129' HUP
trap 'end_all; exit 143' TERM

# Runs COMMAND in its group and waits for it: its status.
run() {
    in_group "$@"
    job=$!
    wait "$job"
    local rc=$?
    job=""
    return $rc
}

run "$@"
tests=$?

kill -TERM -- "-$idle" 2>/dev/null
wait "$idle" 2>/dev/null
cat "$log"
[ $tests -eq 0 ] || exit $tests

run cmake --build "$dir" -j "$jobs"
rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
status=""
[ $rc -eq 0 ] || status="  (failed: exit $rc)"
printf 'phase %-16s %5d.%d s%s\n' build-asan $((ms / 1000)) $((ms % 1000 / 100)) "$status" >> "$times"
exit $rc
