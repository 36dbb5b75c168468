#!/usr/bin/env bash
# package_test.sh SOURCE_DIR BUILD_DIR CASE [COMPILER_FLAG...]: the system installed into a
# prefix of the test's own, as an application developer meets it (the build is reused: the
# install only copies). COMPILER_FLAGs are given to the applications' builds (the sanitizer
# build's libraries need its runtime in the program).
#   layout        no installed header is private, no installed file names the source or build
#                 tree, every run path stays inside the prefix, and each library has its
#                 versioned names with the plain one
#   headers       every installed header compiles alone against the prefix (a case of its own,
#                 which runs beside the rest: it was most of the layout's time)
#   application   an application of its own folder built with find_package, and the same with
#                 one compiler line from pkg-config, each run against the simulator
#   example       the example client builds from its own folder against the prefix
set -uo pipefail
source_dir=$1 build_dir=$2 case=$3
shift 3
flags=("$@")

source "$(dirname "$0")/../sandboxed_checks.sh" kavro-package-test
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH CPATH CPLUS_INCLUDE_PATH LIBRARY_PATH LD_LIBRARY_PATH

prefix=$sandbox/prefix
bin=$prefix/Kavro/Shared/Bin
include=$prefix/include/kavro
cmake --install "$build_dir" --prefix "$prefix" > "$sandbox/install.log" 2>&1 ||
  { cat "$sandbox/install.log"; echo "FAILED: the install"; exit 1; }

# run WHAT PROGRAM: runs an application against the installed server and simulator.
run() {
  timeout -k 10 120 "$2" > "$sandbox/out" 2>&1
  local status=$?
  cat "$sandbox/out"
  check "$1 exits 0" [ "$status" -eq 0 ]
  check "$1 prints the simulator device" has "Device: Qx DEMO"
  check "$1 prints a status text" has "Status text: STATUS UPDATE "
}

headers_compiling_alone() {
  (cd "$include" && find . -name '*.h' -printf '%P\n') | sort > "$sandbox/headers"
  [ -s "$sandbox/headers" ] || return 1
  # shellcheck disable=SC2016
  xargs -P 4 -I{} sh -c 'echo "#include \"$2\"" | g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$1" -x c++ - \
      || { echo "alone: $2 does not compile"; exit 1; }' sh "$include" {} < "$sandbox/headers"
}

# Every ELF file's run path: $ORIGIN and what lies under it only.
run_paths_stay_inside() {
  local file path bad=0
  while IFS= read -r file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    for path in $(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p' | tr ':' ' '); do
      case $path in
        '$ORIGIN'|'$ORIGIN/'*) ;;
        *) echo "run path $path in $file"; bad=1 ;;
      esac
    done
  done < <(find "$prefix" -type f)
  return $bad
}

# Each plain library name is a link to its versioned file, whose name by version is there too.
libraries_are_versioned() {
  local link soname bad=0 count=0
  for link in "$bin"/lib*.so; do
    count=$((count + 1))
    soname=$(readelf -d "$link" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ -L "$link" ] && [ "$soname" = "$(basename "$link").1" ] && [ -f "$bin/$soname" ] ||
      { echo "not versioned: $link (soname '$soname')"; bad=1; }
  done
  [ "$count" -ge 7 ] && return $bad
}

# build_with_the_package FOLDER COPY: a copy of the source tree's FOLDER, configured with
# nothing but the prefix and built in $sandbox/cmake-build; its log is shown when it fails.
build_with_the_package() {
  cp -r "$source_dir/$1" "$sandbox/$2"
  cmake -S "$sandbox/$2" -B "$sandbox/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="${flags[*]}" > "$sandbox/build.log" 2>&1 &&
    cmake --build "$sandbox/cmake-build" >> "$sandbox/build.log" 2>&1 || { cat "$sandbox/build.log"; return 1; }
}

case $case in
layout)
  for name in KavroQxS KavroQx KolParam2 Fotelyn; do
    check "the interface header idl/$name.h is installed" [ -f "$include/idl/$name.h" ]
  done
  (cd "$include" && find . -name '*.h' -printf '%P\n') | sort > "$sandbox/headers"
  check "headers are installed" test -s "$sandbox/headers"
  check "no header private to the runtime, the server, the client library or the simulator" \
    bash -c "! grep -E '^(server|client|simulator|framework)/|^platform/(rpc|com/rpc|testing|gui|kernel/(thread|futex))|frame_codec|apartment_channel|/channel\\.h|^platform/(windows|objbase|atlbase)\\.h' '$sandbox/headers'"
  check "no installed text file names the source or build tree" \
    bash -c "! grep -rlIF -e '$(realpath "$source_dir")' -e '$(realpath "$build_dir")' '$prefix'"
  check "every run path stays inside the install" run_paths_stay_inside
  check "every library has its versioned names and its plain one" libraries_are_versioned
  check "the CMake package and the pkg-config file are in their places" \
    test -f "$prefix/lib/cmake/KavroQx/KavroQxConfig.cmake" -a -f "$prefix/lib/pkgconfig/kavroqx.pc"
  ;;
headers)
  check "every installed header compiles alone against the prefix" headers_compiling_alone
  ;;
application)
  "$bin/KavroQxS" -RegServer || { echo "FAILED: registering the installed server"; exit 1; }
  export KAVRO_PROGRAM_FILES=$prefix
  check "the application builds with find_package" build_with_the_package tests/tools/package/application application
  run "the application built with find_package" "$sandbox/cmake-build/first_application"

  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  g++ -std=c++20 "${flags[@]}" "$sandbox/application/first_application.cpp" -o "$sandbox/by-pkg-config" \
    $(pkg-config --cflags --libs kavroqx) -Wl,-rpath,"$(pkg-config --variable=libdir kavroqx)"
  check "the application builds with one line from pkg-config" [ $? -eq 0 ]
  run "the application built from pkg-config" "$sandbox/by-pkg-config"
  ;;
example)
  check "the example client builds from its own folder" build_with_the_package tools/example_client example_client
  check "it is the program" test -x "$sandbox/cmake-build/kavroqx_example"
  ;;
*)
  echo "unknown case $case"
  exit 2
  ;;
esac
exit $failed
