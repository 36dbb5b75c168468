# Sourced by the tool tests: a sandbox of their own (home, runtime folder, registry, data)
# named by the prefix in $1, the end of every server started in it, the sanitizer reports of
# what they start, and the checks they print.
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_DATA_HOME=$sandbox/share
export KAVRO_RUNTIME_DIR=$sandbox/runtime
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY KAVRO_REGISTRY_DIR KAVRO_APPDATA_DIR KAVRO_PROGRAM_FILES
mkdir -p "$HOME" && mkdir -m 700 "$KAVRO_RUNTIME_DIR"

# The sanitizers' reports of every process this test starts, and of what those start, go to
# files here: a server's standard error goes to its trace file or nowhere.
reports=$sandbox/sanitizer
mkdir -p "$reports"
for options in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
  export "$options=${!options:+${!options}:}log_path=$reports/report"
done

# Processes this test started (servers among them), known by their runtime folder, and this
# shell's own children: one forked but not yet started holds the environment of the shell's
# start, without the runtime folder. Zombies have ended.
sandbox_processes() {
  local pid state
  # grep, not awk: it goes on past a process that ended while the files were read.
  for pid in $({ grep -lzxF "KAVRO_RUNTIME_DIR=$KAVRO_RUNTIME_DIR" /proc/[0-9]*/environ
                 grep -lx "PPid:[[:space:]]*$$" /proc/[0-9]*/status; } 2>/dev/null |
               sed 's|^/proc/\([0-9]*\)/.*$|\1|' | sort -u); do
    { [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ]; } && continue
    state=$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$pid/status" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] && echo "$pid"
  done
  return 0  # the last one checked may have ended: still a whole answer
}

# Servers end on their own once their clients let go, and write what they report at their end
# (a leak) then; one still there after the wait fails the test by name. A report is read once
# its writer has ended, so whole, and fails the test.
cleanup() {
  local status=$? pid file left until=$((SECONDS + 20))
  while left=$(sandbox_processes) && [ -n "$left" ] && [ "$SECONDS" -lt "$until" ]; do sleep 0.05; done
  for pid in $left; do
    echo "FAILED: process $pid ($(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)) still runs after the test; killed"
    kill -9 "$pid" 2>/dev/null
    status=1
  done
  for file in "$reports"/*; do
    [ -s "$file" ] || continue
    echo "FAILED: a process this test started wrote a sanitizer report (${file##*/}):"
    cat "$file"
    status=1
  done
  rm -rf "$sandbox"
  exit "$status"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/expectations.sh"
has() { grep -qF -- "$1" "$sandbox/out"; }
