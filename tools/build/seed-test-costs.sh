#!/usr/bin/env bash
# seed-test-costs.sh BUILD_DIR: gives a tree that has never run its tests CTest's cost file
# from tools/build/test-costs.txt, so that the longest tests start first rather than in
# declaration order (a clean clone's suite otherwise ends with a long test running alone).
# A tree's own file, which CTest keeps up to date after each run, is left as it is.
set -eu
costs=$1/Testing/Temporary/CTestCostData.txt
[ -s "$costs" ] && exit 0
mkdir -p "$(dirname "$costs")"
grep -v '^#' "$(dirname "$0")/test-costs.txt" >"$costs"
echo --- >>"$costs"
