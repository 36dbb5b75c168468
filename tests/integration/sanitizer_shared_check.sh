#!/usr/bin/env bash
# sanitizer_shared_check.sh PROGRAM MODE WHERE FAULT TEXT: a test program run as the suite runs
# it, its cases sharing one process (MODE shared) or each in a process forked from one started
# process (MODE forked), with FAULT planted in the test's process (WHERE "here") or in a process
# one of its cases starts ("child"), must fail, and its output must hold TEXT.
set -uo pipefail
program=$1 mode=$2 where=$3 fault=$4 text=$5
fork=
[ "$mode" = forked ] && fork=KAVRO_TEST_FORK_EACH=1
out=$(env $fork GTEST_TOTAL_SHARDS=1 GTEST_SHARD_INDEX=0 KAVRO_TEST_PLANT=$fault KAVRO_TEST_PLANT_WHERE=$where \
      KAVRO_TEST_LAST_WAIT_SEC=10 "$program" 2>&1)
status=$?
echo "$out"
failed=0
[ "$status" -ne 0 ] || { echo "FAILED: the $mode run with the planted $fault passed"; failed=1; }
grep -qF "[ RUN      ] SanitizerShared.ACaseBeforeThePlants" <<< "$out" ||
  { echo "FAILED: the plant did not run among the program's other cases"; failed=1; }
grep -qF -- "$text" <<< "$out" || { echo "FAILED: the output lacks \"$text\""; failed=1; }
if [ "$where" = child ]; then
  grep -qF "a process this test started wrote a sanitizer report" <<< "$out" ||
    { echo "FAILED: the net did not turn the child's report into the case's verdict"; failed=1; }
fi
if [ "$mode" = forked ]; then
  # The case that planted it fails, and only that one.
  planted=SanitizerShared.PlantedInThisProcess
  [ "$where" = child ] && planted=SanitizerShared.PlantedInAProcessItStarts
  grep -qF "[ FORKED   ] FAILED $planted (" <<< "$out" ||
    { echo "FAILED: the forked run does not name $planted as failed"; failed=1; }
  grep -qF "[ FORKED   ] 4 case(s), each in a process of its own; 1 failed" <<< "$out" ||
    { echo "FAILED: the forked run did not run the four cases with one failed"; failed=1; }
fi
exit $failed
