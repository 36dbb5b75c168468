#!/usr/bin/env bash
# generated_header_order_test.sh BUILD_DIR: every object that includes a header idlc writes is
# built after the idlc step that writes it. Ninja learns an object's headers from the compiler's
# first run, so a missing order shows in a fresh tree only as a race the number of jobs decides;
# in a built tree it shows as the header's .idl missing from the object's inputs.
set -uo pipefail
build=$1

# Per target (its objects share their order), the generated headers its objects include.
declare -A wanted first
target=''
while IFS= read -r line; do
  if [[ $line =~ ^([^[:space:]].*\.dir)/.*\.o:\ \#deps ]]; then
    target=${BASH_REMATCH[1]}
    [ -n "${first[$target]:-}" ] || first[$target]=${line%%: #deps*}
  elif [[ -n $target && $line =~ _generated/idl/([A-Za-z0-9_]+)\.h$ ]]; then
    wanted[$target]+=" ${BASH_REMATCH[1]}"
  fi
done < <(ninja -C "$build" -t deps | grep -E "#deps|_generated/idl/")

checked=0 failed=0
for target in "${!wanted[@]}"; do
  inputs=$(ninja -C "$build" -t inputs "${first[$target]}")
  for name in $(tr ' ' '\n' <<< "${wanted[$target]}" | sort -u); do
    checked=$((checked + 1))
    if ! grep -q "/$name\.idl$" <<< "$inputs"; then
      echo "FAILED: ${target%/CMakeFiles/*} includes idl/$name.h but may compile before idlc writes it"
      failed=$((failed + 1))
    fi
  done
done
echo "generated_header_order: $checked generated headers checked in ${#wanted[@]} targets, $failed unordered"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
