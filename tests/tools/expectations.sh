# Sourced by the tools' test scripts: expectations one at a time, each said as "ok: WHAT" or
# "FAILED: WHAT"; `failed` is 1 once any has failed.
failed=0
not() { ! "$@"; }
check() {  # check WHAT COMMAND...: one expectation
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
