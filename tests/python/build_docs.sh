#!/usr/bin/env bash
# build_docs.sh SOURCE_DIR BUILD_DIR PYTHON [OUTPUT_DIR]: the Python package's documentation, its
# pages and the reference pages written from the type libraries, built by Sphinx with every
# reference resolved (nitpicky) and warnings as errors. The HTML is kept in OUTPUT_DIR when it is
# given (`make docs`), else built in a temporary folder and removed (the suite's check).
set -euo pipefail
source_dir=$1 build_dir=$2 python=$3 output=${4:-}
"$python" -c "import sphinx" 2>/dev/null || { echo "SKIPPED: no Sphinx (python3-sphinx)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kavroqx-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/docs/python" "$work/src"
cp -r "$build_dir/python/reference" "$work/src/reference"
"$python" -m sphinx -W --keep-going -q -b html -d "$work/doctrees" "$work/src" "$work/html"
# The reference holds the interfaces' help texts, and an interface's page links what it inherits.
grep -q "Moves the objective away for a slide exchange." "$work/html/reference/KavroQx.html"
grep -q 'href="#kavroqx.KavroQx.IPositionAccessory.MoveAbsolute"' "$work/html/reference/KavroQx.html"
if [ -n "$output" ]; then
  rm -rf "$output"
  mkdir -p "$(dirname "$output")"
  cp -r "$work/html" "$output"
  echo "documentation built: $output/index.html"
else
  echo "documentation built"
fi
