#!/usr/bin/env bash
# bench_python_dispatch.sh SOURCE_DIR BUILD_DIR [CORE]: the Python package's property reads
# beside the same reads from C++ through IDispatch::Invoke, each side pinned to CORE (default
# 2), three runs side by side against one registered server in a sandbox. Prints microseconds
# per read (each side's median of seven rounds, the sides' rounds taken in turn) and the
# ratios the package must meet: a read that crosses to the server at most
# 1.1 times C++'s, an in-process read at most 1 us over C++'s.
set -uo pipefail
source_dir=$1 build_dir=$2 core=${3:-2}
python=${KAVRO_PYTHON:-/usr/bin/python3}

source "$source_dir/tests/tools/sandboxed_checks.sh" kavro-python-bench
export KAVRO_PROGRAM_FILES=$build_dir KAVRO_REGISTRY_DIR=$sandbox/registry KAVRO_APPDATA_DIR=$sandbox/data
"$build_dir/bin/KavroQxS" -RegServer >/dev/null || exit 1
"$build_dir/bin/regsvr32" /s "$build_dir/bin/libKavroQx.so" || exit 1
"$build_dir/bin/regsvr32" /s "$build_dir/bin/libKolParam2.so" || exit 1

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for run in 1 2 3; do
  # Seven rounds a side, taken in turn, so that a change in the machine's load meanwhile falls
  # on both sides alike; each side's median. C++ CSV: name, iterations, real time, CPU time
  # (ns): the real time, waits for the server included.
  cxx='' py=''
  for round in 1 2 3 4 5 6 7; do
    cxx+=$(taskset -c "$core" "$build_dir/bin/bench_python_dispatch" --benchmark_format=csv 2>/dev/null |
           awk -F, '/^"BM_/ { gsub(/"/, "", $1); printf "%s %.3f\n", $1, $3 / 1000 }')$'\n'
    py+=$(PYTHONPATH=$build_dir/python taskset -c "$core" "$python" "$source_dir/tests/python/python_dispatch_benchmark.py" 1)$'\n'
  done
  cs=$(awk '$1 == "BM_ServerPropertyRead" { print $2 }' <<< "$cxx" | median)
  ci=$(awk '$1 == "BM_InProcessPropertyRead" { print $2 }' <<< "$cxx" | median)
  ps=$(awk '$2 == "server" { print $3 }' <<< "$py" | median)
  pi=$(awk '$2 == "inprocess" { print $3 }' <<< "$py" | median)
  echo "run $run: server read C++ $cs us, Python $ps us (ratio $(awk -v a="$ps" -v b="$cs" 'BEGIN { printf "%.3f", a / b }'));" \
       "in-process read C++ $ci us, Python $pi us (over by $(awk -v a="$pi" -v b="$ci" 'BEGIN { printf "%.3f", a - b }') us)"
done
