#!/bin/sh
# Builds the whole program and its test suite with the address and
# undefined-behaviour sanitizers into ./build-asan and runs the suite there.
# Any report of either sanitizer fails the test that caused it.
#   tools/sanitize.sh            build and run every test
#   tools/sanitize.sh -R NAME    build, then run the tests matching NAME
set -eu
cd "$(dirname "$0")/.."
./tools/setup-debian.sh
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f build-asan/CMakeCache.txt ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DVTN_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
fi
cmake --build build-asan -j"${JOBS:-2}"

# Memory errors and undefined behaviour fail the test. Leaks are reported in
# the test's output but do not fail it: the OpenGL driver of the window tests
# leaks and is unloaded before the report, so its leaks can be neither read
# nor suppressed. Known leaks of the system's libraries are in tools/lsan.supp;
# VTN_LEAKS_FAIL=1 makes every other leak fail its test.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}"
leak_exit=0
[ "${VTN_LEAKS_FAIL:-0}" = 1 ] && leak_exit=23
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0:exitcode=$leak_exit}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure -j"${JOBS:-2}" --timeout 600 "$@"
fi
exec ctest --test-dir build-asan --output-on-failure -j"${JOBS:-2}" --timeout 600 "$@"
