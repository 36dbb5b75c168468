#!/usr/bin/env bash
# run_system_test.sh SOURCE_DIR BUILD_DIR CASE: the steps of `make run` (tools/run/run-system.sh)
# against the built binaries, in a sandbox of its own (home, runtime folder, registry, data).
#   unusable-registry  the registry folder is a file: the run stops at the server's registration;
#                      the example client alone with nothing registered says so
#   missing-simulator  the install folder lacks the simulator: the example fails in words and
#                      the server's log names the library
#   good-run           exit 0, and only the log lines of this run are shown
#   unwritable-data    the server's data folder cannot be made: the server says so
#   service-no-manager "KavroQxS -Service" without a reachable service manager fails and leaves
#                      the registry as it was
#   installed          the system installed into a prefix registers and runs from there
set -uo pipefail
source_dir=$1 build_dir=$2 case=$3

source "$(dirname "$0")/../sandboxed_checks.sh" kavro-run-test
lacks() { ! grep -qF -- "$1" "$sandbox/out"; }
last_line_has() { tail -n 1 "$sandbox/out" | grep -qF -- "$1"; }

# run BIN PROGRAM_FILES: the run's steps, output in $sandbox/out; sets $status.
run() {
  timeout -k 10 150 "$source_dir/tools/run/run-system.sh" "$1" "$2" "$sandbox/run" > "$sandbox/out" 2>&1
  status=$?
  cat "$sandbox/out"
}

# The build tree's install folder without the simulator library.
program_files_without_simulator() {
  mkdir -p "$sandbox/pf/Kavro/Shared"
  cp -r "$build_dir/Kavro/Shared/Bin" "$sandbox/pf/Kavro/Shared/Bin"
  rm -f "$sandbox/pf/Kavro/Shared/Bin/libQxDummy.so"
  echo "$sandbox/pf"
}

case $case in
unusable-registry)
  mkdir -p "$sandbox/run" && : > "$sandbox/run/registry"
  run "$build_dir/bin" "$build_dir"
  check "the run fails" [ "$status" -ne 0 ]
  check "the last line names the registration step and why" \
    last_line_has "run: FAILED at 'registering the server (KavroQxS -RegServer)' (exit status 1): KavroQxS: registering the server failed: The system cannot find the path specified."
  check "nothing after the failed step ran" lacks "running the example client"
  # The example client alone, with nothing registered.
  KAVRO_REGISTRY_DIR=$sandbox/empty-registry KAVRO_APPDATA_DIR=$sandbox/data \
    "$build_dir/bin/kavroqx_example" > "$sandbox/out" 2>&1
  status=$?
  cat "$sandbox/out"
  check "the example fails" [ "$status" -eq 1 ]
  check "it says why in words" \
    has "Creating the device collection (is the server registered?): failed: Class not registered (0x80040154)"
  check "its last line says the run failed" last_line_has "The run failed: 1 step failed (see above)."
  ;;
missing-simulator)
  run "$build_dir/bin" "$(program_files_without_simulator)"
  check "the run fails" [ "$status" -ne 0 ]
  check "a failed command is told in the server's words" \
    has "29AB: failed: The command could not be sent to the device. (0xE01104BF)"
  check "the example says the run failed" has "The run failed: "
  check "the server's log names the simulator library and the loader's reason" \
    has "LoadQxDummy:: the simulator library libQxDummy.so could not be loaded (not in $build_dir/bin nor in the install folder $sandbox/pf/Kavro/Shared/Bin): libQxDummy.so: cannot open shared object file: No such file or directory"
  check "the last line names the example's step" \
    last_line_has "run: FAILED at 'running the example client (kavroqx_example)' (exit status 1): The run failed: "
  ;;
good-run)
  # A log of an earlier run, newer by name and by time than any this run starts.
  data=$sandbox/run/data/Kavro/Shared/Data
  mkdir -p "$data"
  echo "2099-12-31 23:59:59.000 Qx[A] EARLIER RUN :<0>" > "$data/debugQx_20991231235959.txt"
  touch -d "2099-12-31 23:59:59" "$data/debugQx_20991231235959.txt"
  run "$build_dir/bin" "$build_dir"
  check "the run works" [ "$status" -eq 0 ]
  check "the parameter library is registered" has "DllRegisterServer in $build_dir/bin/libKolParam2.so succeeded."
  check "the example says the run worked" has "The run worked."
  check "this run's log is shown up to the server's end" has "Qx[A] DoDED Terminate:<0>"
  check "an earlier run's log is not shown" lacks "EARLIER RUN"
  # The server goes on in the newest file: what the run counts as its own is what it added.
  added=$(( $(cat "$data"/debugQx_*.txt | wc -l) - 1 ))
  check "the lines counted are this run's ($added)" has "run: this run wrote $added lines to the server's log "
  check "the last line says every step worked" last_line_has "run: every step worked."
  ;;
unwritable-data)
  # A file where the data folder's first level belongs.
  mkdir -p "$sandbox/run/data" && : > "$sandbox/run/data/Kavro"
  run "$build_dir/bin" "$build_dir"
  check "the run says no log was written" has "run: the server wrote no log in this run"
  check "the server says why" \
    has "KavroQxS: the data folder $sandbox/run/data/Kavro/Shared/Data cannot be made ("
  ;;
service-no-manager)
  registry=$sandbox/registry
  export KAVRO_REGISTRY_DIR=$registry
  "$build_dir/bin/KavroQxS" -RegServer || { echo "FAILED: the plain registration"; exit 1; }
  before=$(cat "$registry"/*.hive | md5sum)
  # A service manager that does not answer, and none at all.
  mkdir -p "$sandbox/manager"
  printf '#!/bin/sh\necho "Failed to connect to bus: No such file or directory" >&2\nexit 1\n' > "$sandbox/manager/systemctl"
  chmod +x "$sandbox/manager/systemctl"
  timeout=$(command -v timeout)
  for path in "$sandbox/manager" "$sandbox/nowhere"; do
    PATH=$path "$timeout" -k 10 60 "$build_dir/bin/KavroQxS" -Service > "$sandbox/out" 2>&1
    status=$?
    cat "$sandbox/out"
    check "-Service fails ($path)" [ "$status" -ne 0 ]
    check "it says the service manager cannot be reached ($path)" has "KavroQxS: the service manager cannot be reached: "
    check "the registry is as it was ($path)" [ "$(cat "$registry"/*.hive | md5sum)" = "$before" ]
    check "no unit was written ($path)" [ ! -e "$XDG_CONFIG_HOME/systemd/user/KavroQxS.service" ]
  done
  ;;
installed)
  prefix=$sandbox/prefix
  cmake --install "$build_dir" --prefix "$prefix" > "$sandbox/install.log" 2>&1
  check "the install works" [ $? -eq 0 ]
  bin=$prefix/Kavro/Shared/Bin
  check "nothing built for the tests is installed" \
    bash -c "! find '$prefix' -printf '%P\\n' | grep -Ei 'test|probe|bench|gtest|gmock'"
  run "$bin" "$prefix"
  check "the installed system registers and runs" [ "$status" -eq 0 ]
  check "the server registered is the installed one" grep -qF "@=sz:\"$bin/KavroQxS\\0\"" "$sandbox/run/registry/classes.hive"
  check "the example client ran from the install folder against its simulator" has "29AB: "
  check "the example says the run worked" has "The run worked."
  ;;
*)
  echo "unknown case $case"
  exit 2
  ;;
esac
exit $failed
