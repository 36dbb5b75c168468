# Sourced by the tool tests: a sandbox of their own (home, runtime folder, registry, data)
# named by the prefix in $1, the end of every server started in it, and the checks they print.
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_DATA_HOME=$sandbox/share
export KAVRO_RUNTIME_DIR=$sandbox/runtime
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY KAVRO_REGISTRY_DIR KAVRO_APPDATA_DIR KAVRO_PROGRAM_FILES
mkdir -p "$HOME" && mkdir -m 700 "$KAVRO_RUNTIME_DIR"

# Servers this test started are known by their runtime folder; none may outlive it.
cleanup() {
  local file pid
  for file in $(grep -lzxF "KAVRO_RUNTIME_DIR=$KAVRO_RUNTIME_DIR" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] || kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$sandbox"
}
trap cleanup EXIT

failed=0
check() {  # check WHAT COMMAND...: one expectation
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
has() { grep -qF -- "$1" "$sandbox/out"; }
