#!/usr/bin/env bash
# sanitizer_net_test.sh PLANT FAULT TEXT: a tool test (sandboxed_checks.sh) that starts a process
# as a server is started (a session of its own, its output nowhere) with FAULT planted must
# fail, and its output must hold the report's TEXT.
set -uo pipefail
plant=$1 fault=$2 text=$3
inner=$(mktemp "${TMPDIR:-/tmp}/kavro-net-test.XXXXXX") || exit 1
trap 'rm -f "$inner"' EXIT
# The plant starts from a child of the test's shell that is still that shell, without the
# sandbox's environment, for its first 0.3 s: the test ends before the plant exists.
cat > "$inner" <<'INNER'
source "$TOOLS/sandboxed_checks.sh" kavro-net-inner
( until=$(( ${EPOCHREALTIME/./} + 300000 ))
  while (( ${EPOCHREALTIME/./} < until )); do :; done
  exec setsid "$PLANT" "$FAULT" < /dev/null > /dev/null 2>&1 ) &
exit 0
INNER
out=$(TOOLS=$(dirname "$0") PLANT=$plant FAULT=$fault bash "$inner" 2>&1)
status=$?
echo "$out"
failed=0
[ "$status" -ne 0 ] || { echo "FAILED: the test with the planted $fault passed"; failed=1; }
grep -qF "FAILED: a process this test started wrote a sanitizer report" <<< "$out" ||
  { echo "FAILED: no report in its verdict"; failed=1; }
grep -qF -- "$text" <<< "$out" || { echo "FAILED: the verdict lacks \"$text\""; failed=1; }
exit $failed
