#!/bin/sh
# Builds the tool and opens its window; arguments go to the tool, e.g.
#   ./tools/run.sh -simulate 2,32
# Without a display the window runs on a virtual X server (add
# "-print DIR NAME --close" to get a picture of it).
set -eu
cd "$(dirname "$0")/.."
./tools/build.sh >&2
if [ -z "${DISPLAY:-}" ]; then
    echo "No display: running on a virtual X server." >&2
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ./build/src/app/vortane-lintra "$@"
fi
exec ./build/src/app/vortane-lintra "$@"
