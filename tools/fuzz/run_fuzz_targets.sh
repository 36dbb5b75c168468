#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a number of seconds each, one after the other.
# Usage: run_fuzz_targets.sh <fuzz build folder> <seconds> [target...]
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>) plus what earlier
# runs found (<build>/fuzz/corpus/<target>); a crash, leak, time-out or sanitizer report leaves
# its input in <build>/fuzz/crashes/<target>/ and makes the script fail at the end.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/bin/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi
failed=()
for t in "${targets[@]}"; do
  corpus="$build/fuzz/corpus/$t"
  crashes="$build/fuzz/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  log="$build/fuzz/$t.log"
  echo "fuzz: $t for ${seconds}s"
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "$source_dir/tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  grep -E "^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units" "$log" | sed "s/^/fuzz: $t: /"
  if [ $rc -ne 0 ]; then
    failed+=("$t")
    echo "fuzz: $t FAILED (exit $rc); see $log and $crashes"
    grep -E "ERROR|runtime error|SUMMARY" "$log" | head -n 5
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in: ${failed[*]}"
  exit 1
fi
echo "fuzz: no findings"
