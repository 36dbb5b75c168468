#!/usr/bin/env bash
# timed.sh LOG PHASE COMMAND...: runs COMMAND and appends "PHASE <seconds>" to LOG, so
# `make test` can close with one line per phase and a slow phase shows in every CI log.
set -uo pipefail
log=$1 phase=$2
shift 2
start=$(date +%s%N)
"$@"
rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
status=""
[ $rc -eq 0 ] || status="  (failed: exit $rc)"
printf 'phase %-16s %5d.%d s%s\n' "$phase" $((ms / 1000)) $((ms % 1000 / 100)) "$status" >> "$log"
exit $rc
