#!/usr/bin/env bash
# The C++ side: the core's own tests, the Python layer's (in an embedded
# interpreter, and in four lives of one, also ending with daemon threads
# inside calls), and clang-tidy over every source.
#   scripts/cpp-checks.sh BUILD
. "$(dirname "$0")/common.sh"
build=$(from_caller "$1")
apt_install clang clang-tidy libclang-rt-14-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPROVLINK_CPP_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build "$build"
"$build/core_test"
"$build/python_layer_test"
"$build/lifetimes_test"
bash scripts/daemon-lives.sh "$build/lifetimes_test" 10
# clang-tidy counts the warnings it suppressed in system headers; only its findings matter.
status=0
clang-tidy --quiet -p "$build" src/core/*.cpp src/python/*.cpp tests/cpp/*.cpp >"$build/clang-tidy.log" 2>&1 || status=$?
grep -v "warnings generated" "$build/clang-tidy.log" || true
exit "$status"
