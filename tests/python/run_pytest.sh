#!/usr/bin/env bash
# run_pytest.sh SOURCE_DIR BUILD_DIR PYTHON PYTEST_ARGS...: the Python package's tests (the
# files or folder PYTEST_ARGS name) against the built server and simulator, registered in a
# sandbox of their own (home, runtime folder, registry, data), with the package imported from
# the build tree.
set -uo pipefail
source_dir=$1 build_dir=$2 python=$3
shift 3

source "$source_dir/tests/tools/sandboxed_checks.sh" kavro-python-test
export KAVRO_PROGRAM_FILES=$build_dir
export KAVRO_REGISTRY_DIR=$sandbox/registry
export KAVRO_APPDATA_DIR=$sandbox/data
export KAVRO_CALL_TIMEOUT_MS=${KAVRO_CALL_TIMEOUT_MS:-60000}
"$build_dir/bin/KavroQxS" -RegServer || { echo "FAILED: registering the server"; exit 1; }
for library in libKavroQx.so libKolParam2.so; do
  "$build_dir/bin/regsvr32" /s "$build_dir/bin/$library" || { echo "FAILED: registering $library"; exit 1; }
done
if [ -n "${KAVRO_TEST_PROBE_SERVER:-}" ]; then
  "$KAVRO_TEST_PROBE_SERVER" -RegServer || { echo "FAILED: registering the probe server"; exit 1; }
fi
cd "$sandbox" || exit 1
PYTHONPATH=$build_dir/python PYTHONDONTWRITEBYTECODE=1 \
  "$python" -m pytest -p no:cacheprovider -q "$@"
