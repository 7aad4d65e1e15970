#!/bin/sh
# Builds and runs the whole test suite, then a short run of every fuzz target
# on its corpus (tools/fuzz.sh --smoke), so that a parser regression cannot
# land. GUI tests need an X server: under xvfb-run when no display is set.
# VTN_SKIP_FUZZ=1 leaves the fuzz run out.
set -eu
cd "$(dirname "$0")/.."
./tools/build.sh
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2
else
    ctest --test-dir build --output-on-failure -j2
fi
if [ "${VTN_SKIP_FUZZ:-0}" != 1 ]; then
    ./tools/fuzz.sh --smoke
fi
