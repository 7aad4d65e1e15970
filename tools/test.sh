#!/bin/sh
# Builds and runs the whole test suite. GUI tests need an X server: under
# xvfb-run when no display is set.
set -eu
cd "$(dirname "$0")/.."
./tools/build.sh
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2
fi
exec ctest --test-dir build --output-on-failure -j2
