#!/usr/bin/env bash
# build-beside.sh TIMES BUILD_DIR JOBS -- TESTS...: builds BUILD_DIR while TESTS run, in the time
# the tests leave the cores idle (SCHED_IDLE), and finishes that build at normal priority once
# they end. On cores kept busy by other work an idle-priority build gets almost no time, and a
# process may not raise its own priority back without privilege: so the idle build is
# interrupted when the tests end (ninja keeps every step it finished) and run again. Appends
# "build-asan <seconds>" to TIMES for the whole build; exits with the tests' status, else the
# build's.
set -uo pipefail
times=$1 dir=$2 jobs=$3
shift 3
[ "${1:-}" = -- ] && shift
log=$dir/.build-beside.log
start=$(date +%s%N)

set -m  # the idle build in a process group of its own, so it is interrupted whole
chrt --idle 0 cmake --build "$dir" -j "$jobs" >"$log" 2>&1 &
idle=$!
set +m
trap 'kill -INT -- -$idle 2>/dev/null' EXIT
trap 'exit 130' INT TERM

"$@"
tests=$?

kill -INT -- -$idle 2>/dev/null
wait $idle 2>/dev/null
trap - EXIT
cat "$log"
[ $tests -eq 0 ] || exit $tests

cmake --build "$dir" -j "$jobs"
rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
status=""
[ $rc -eq 0 ] || status="  (failed: exit $rc)"
printf 'phase %-16s %5d.%d s%s\n' build-asan $((ms / 1000)) $((ms % 1000 / 100)) "$status" >> "$times"
exit $rc
