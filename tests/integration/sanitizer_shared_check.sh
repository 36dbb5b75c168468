#!/usr/bin/env bash
# sanitizer_shared_check.sh PROGRAM WHERE FAULT TEXT: a test program whose cases share one
# process, run as the suite runs its shard with FAULT planted in that process (WHERE "here") or
# in a process one of its cases starts ("child"), must fail, and its output must hold TEXT.
set -uo pipefail
program=$1 where=$2 fault=$3 text=$4
out=$(GTEST_TOTAL_SHARDS=1 GTEST_SHARD_INDEX=0 KAVRO_TEST_PLANT=$fault KAVRO_TEST_PLANT_WHERE=$where \
      KAVRO_TEST_LAST_WAIT_SEC=10 "$program" 2>&1)
status=$?
echo "$out"
failed=0
[ "$status" -ne 0 ] || { echo "FAILED: the shared process with the planted $fault passed"; failed=1; }
grep -qF "[ RUN      ] SanitizerShared.ACaseBeforeThePlants" <<< "$out" ||
  { echo "FAILED: the plant did not run among the program's other cases"; failed=1; }
grep -qF -- "$text" <<< "$out" || { echo "FAILED: the output lacks \"$text\""; failed=1; }
if [ "$where" = child ]; then
  grep -qF "a process this test started wrote a sanitizer report" <<< "$out" ||
    { echo "FAILED: the net did not turn the child's report into the case's verdict"; failed=1; }
fi
exit $failed
