#!/bin/sh
# Starts one benchmark program the way a person does from the build tree: from another folder,
# with none of the test environment, for the shortest run it offers. It must finish, or stop
# with a message saying what it needs; a crash, a silent failure or a hang fails the check.
# Usage: bench_start_check.sh PROGRAM [ARGUMENT...]
program="$1"
shift
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
for name in $(env | sed -n 's/^\(KAVRO_[A-Z0-9_]*\)=.*/\1/p'); do unset "$name"; done

timeout --kill-after=10 150 "$program" --benchmark_min_time=0.001 "$@" >out.txt 2>err.txt
code=$?
if [ "$code" -eq 0 ]; then
    exit 0
fi
echo "$(basename "$program") ended with $code" >&2
tail -n 20 err.txt >&2
if [ "$code" -eq 1 ] && [ -s err.txt ]; then
    echo "(it stopped with a message, but as built it should run)" >&2
fi
exit 1
