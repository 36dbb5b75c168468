#!/usr/bin/env bash
# build_docs.sh SOURCE_DIR BUILD_DIR PYTHON: the Python package's documentation, its pages and
# the reference pages written from the type libraries, built by Sphinx with warnings as errors.
set -euo pipefail
source_dir=$1 build_dir=$2 python=$3
"$python" -c "import sphinx" 2>/dev/null || { echo "SKIPPED: no Sphinx (python3-sphinx)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kavroqx-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/docs/python" "$work/src"
cp -r "$build_dir/python/reference" "$work/src/reference"
"$python" -m sphinx -W --keep-going -q -b html -d "$work/doctrees" "$work/src" "$work/html"
# The reference holds the interfaces' help texts.
grep -q "Moves the objective away for a slide exchange." "$work/html/reference/KavroQx.html"
echo "documentation built"
