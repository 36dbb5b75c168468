#!/usr/bin/env bash
# Installs the build and test tools that are missing on a Debian machine.
# With the argument "fuzz" also clang and libFuzzer's runtime, which only the fuzz build needs.
set -euo pipefail
need=()
if [ "${1:-}" = fuzz ]; then
  command -v clang++ >/dev/null || need+=(clang)
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-dev)
fi
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v ccache >/dev/null || need+=(ccache)
# The linker: much faster than the default one on the many test programs.
command -v mold >/dev/null || need+=(mold)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# One system call for the requests of a firing.
[ -f /usr/include/liburing.h ] || need+=(liburing-dev)
[ -f /usr/include/FL/Fl.H ] || need+=(libfltk1.3-dev)
# Applications built against an installed system, as the suite checks.
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v Xvfb >/dev/null || need+=(xvfb)
# The drawn dialogs' text face.
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf ] || need+=(fonts-dejavu-extra)
command -v xdotool >/dev/null || need+=(xdotool)
# The Python package, its tests and the type check of its stubs, for the system's Python.
[ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
compgen -G "/usr/include/python3*/Python.h" >/dev/null || need+=(python3-dev)
/usr/bin/python3 -I -c "import pytest" 2>/dev/null || need+=(python3-pytest)
command -v mypy >/dev/null || need+=(mypy)
# Editors' static completion through the stubs (a test asks jedi), and numpy's integers as
# arguments.
/usr/bin/python3 -I -c "import jedi" 2>/dev/null || need+=(python3-jedi)
/usr/bin/python3 -I -c "import numpy" 2>/dev/null || need+=(python3-numpy)
# The package's wheel, documentation and executed notebook. Python runs isolated (-I), so that
# the checks do not import the build tree's own "build" folder from the current one.
/usr/bin/python3 -I -c "import build" 2>/dev/null || need+=(python3-build)
/usr/bin/python3 -I -c "import venv, ensurepip" 2>/dev/null || need+=(python3-venv)
/usr/bin/python3 -I -c "import setuptools, wheel" 2>/dev/null || need+=(python3-setuptools python3-wheel)
/usr/bin/python3 -I -m pip --version >/dev/null 2>&1 || need+=(python3-pip)
/usr/bin/python3 -I -c "import sphinx" 2>/dev/null || need+=(python3-sphinx)
/usr/bin/python3 -I -c "import nbclient, nbformat" 2>/dev/null || need+=(python3-nbclient python3-nbformat)
/usr/bin/python3 -I -c "import ipykernel" 2>/dev/null || need+=(python3-ipykernel)
/usr/bin/python3 -I -c "import matplotlib" 2>/dev/null || need+=(python3-matplotlib)
# The tests that read numbers with the process in a comma locale make one with localedef.
[ -f /usr/share/i18n/locales/de_DE ] || need+=(locales)
if [ ${#need[@]} -eq 0 ]; then exit 0; fi
echo "installing: ${need[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${need[@]}"
