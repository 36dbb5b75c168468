#!/usr/bin/env bash
# run-system.sh BIN PROGRAM_FILES RUN_DIR: registers the system whose programs are in BIN,
# then runs the example client against the server and the simulator, and prints the part of
# the server's log that this run wrote.
#
# PROGRAM_FILES is the prefix whose Kavro/Shared/Bin holds the simulator; the registry and the
# data (logs) are kept under RUN_DIR. The first step that fails ends the run with exit status 1
# and one last line naming the step and saying why.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: run-system.sh BIN PROGRAM_FILES RUN_DIR" >&2
  exit 2
fi
bin=$(cd "$1" 2>/dev/null && pwd) || { echo "run: FAILED: no folder $1"; exit 1; }
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
run_dir=$(absolute "$3")
export KAVRO_PROGRAM_FILES=$(absolute "$2")
export KAVRO_REGISTRY_DIR=$run_dir/registry
export KAVRO_APPDATA_DIR=$run_dir/data
export KAVRO_CALL_TIMEOUT_MS=${KAVRO_CALL_TIMEOUT_MS:-60000}
log_dir=$KAVRO_APPDATA_DIR/Kavro/Shared/Data
server_errors=$KAVRO_APPDATA_DIR/kavro/servers/KavroQxS.log

work=$(mktemp -d "${TMPDIR:-/tmp}/kavro-run.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The last line a step wrote, as its reason.
reason() {
  grep -v '^[[:space:]]*$' "$work/output" | tail -n 1
}

failure=""
files=()
offsets=()

# step NAME COMMAND...: runs one step, showing what it writes; on failure the run ends.
step() {
  local name=$1
  shift
  echo "run: $name"
  "$@" 2>&1 | tee "$work/output"
  local rc=${PIPESTATUS[0]}
  if [ $rc -ne 0 ]; then
    local why
    why=$(reason)
    [ -n "$why" ] || why="it exited with status $rc and said nothing"
    failure="run: FAILED at '$name' (exit status $rc): $why"
    echo "$failure"
    return 1
  fi
}

# The sizes of the server's log files before the run ("size<TAB>path"): what grows or appears
# is this run's.
sizes() {
  local f
  for f in "$log_dir"/debugQx_*.txt; do
    [ -f "$f" ] && printf '%s\t%s\n' "$(stat -c %s "$f")" "$f"
  done
}

# Fills `files` and `offsets` with the log files this run has written to (by name, which is
# their start time) and where its part of each begins.
grown() {
  local before=$1 f old
  files=() offsets=()
  for f in "$log_dir"/debugQx_*.txt; do
    [ -f "$f" ] || continue
    old=$(awk -F '\t' -v f="$f" '$2 == f { print $1 }' "$before")
    [ -n "$old" ] || old=0
    if [ "$(stat -c %s "$f")" -gt "$old" ]; then
      files+=("$f")
      offsets+=("$old")
    fi
  done
}

this_runs_part() {  # this_runs_part INDEX
  tail -c +"$(( ${offsets[$1]} + 1 ))" "${files[$1]}"
}

# Waits until this run's part of the server's logs holds `ends` end lines: each client step
# starts a server that ends with its last client. The server's log starts with the server, so
# a run that has written nothing by the time the client is done writes none.
wait_for_server_ends() {  # wait_for_server_ends SIZES ENDS
  local before=$1 ends=$2 i n
  for i in $(seq 150); do
    grown "$before"
    if [ ${#files[@]} -gt 0 ] && [ "$(for n in "${!files[@]}"; do this_runs_part "$n"; done |
                                     grep -cF "DoDED Terminate:<0>")" -ge "$ends" ]; then
      break
    fi
    [ ${#files[@]} -eq 0 ] && [ "$i" -ge 25 ] && break
    sleep 0.2
  done
}

# Prints what this run appended to the server's log files, once its servers have ended.
print_this_runs_log() {
  local before=$1 n lines
  wait_for_server_ends "$before" "$server_ends"
  if [ ${#files[@]} -eq 0 ]; then
    echo "run: the server wrote no log in this run (its log folder: $log_dir)."
    if [ -s "$server_errors" ] && [ "$server_errors" -nt "$before" ]; then
      echo "run: the server's standard error ($server_errors):"
      cat "$server_errors"
    fi
    return
  fi
  for n in "${!files[@]}"; do
    this_runs_part "$n" > "$work/this-run"
    lines=$(wc -l < "$work/this-run")
    if [ "$lines" -gt 30 ]; then
      echo "run: this run wrote $lines lines to the server's log ${files[$n]}; the last 30:"
    else
      echo "run: this run wrote $lines lines to the server's log ${files[$n]}:"
    fi
    tail -n 30 "$work/this-run"
  done
}

mkdir -p "$run_dir" || { echo "run: FAILED at 'preparing $run_dir': it cannot be made"; exit 1; }

step "registering the server (KavroQxS -RegServer)" "$bin/KavroQxS" -RegServer || exit 1
step "registering the client library (regsvr32 libKavroQx.so)" "$bin/regsvr32" "$bin/libKavroQx.so" || exit 1
step "registering the parameter library (regsvr32 libKolParam2.so)" "$bin/regsvr32" "$bin/libKolParam2.so" || exit 1
step "registering the intensity library (regsvr32 libFotelyn.so)" "$bin/regsvr32" "$bin/libFotelyn.so" || exit 1

sizes > "$work/sizes"
step "running the example client (kavroqx_example)" "$bin/kavroqx_example"
# The same from Python, where the package is built: beside the programs in an install, in
# the build tree's python folder.
python_package=""
for folder in "$bin" "$bin/../python"; do
  [ -f "$folder/kavroqx/__init__.py" ] && { python_package=$(cd "$folder" && pwd); break; }
done
server_ends=1
if [ -z "$failure" ] && [ -n "$python_package" ]; then
  # The Python example starts a server of its own once the last one has ended.
  wait_for_server_ends "$work/sizes" 1
  server_ends=2
  PYTHONPATH=$python_package step "running the Python example (python3 -m kavroqx.example)" \
    "${KAVRO_PYTHON:-python3}" -m kavroqx.example
fi
print_this_runs_log "$work/sizes"
if [ -n "$failure" ]; then
  echo "$failure"  # again as the last line, after the log
  exit 1
fi
echo "run: every step worked."
