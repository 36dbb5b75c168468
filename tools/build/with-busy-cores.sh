#!/usr/bin/env bash
# with-busy-cores.sh COMMAND...: runs COMMAND while one busy loop per core keeps every core
# loaded, as a shared CI machine may be; the loops are ended by pid however COMMAND ends.
# BUSY_CORES=n sets how many loops (default: every core this process may use).
# On a kernel that groups processes by session (kernel.sched_autogroup_enabled=1), a process
# COMMAND starts in a session of its own (a server) can get almost no CPU beside these loops
# for tens of seconds; set that to 0 for the run to show load rather than the grouping.
set -uo pipefail
if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
cores=${BUSY_CORES:-$(nproc)}
pids=()
stop() {
    [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
    wait "${pids[@]}" 2>/dev/null
    pids=()
}
trap stop EXIT
trap 'stop; exit 130' INT TERM
for _ in $(seq "$cores"); do
    # A shell loop, not a child program: nothing to install, and its pid is the burner's own.
    ( trap - INT TERM; while :; do :; done ) &
    pids+=($!)
done
echo "with-busy-cores: $cores busy loops (pids ${pids[*]})" >&2
"$@"
rc=$?
stop
exit $rc
