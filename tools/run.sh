#!/bin/sh
# Builds the tool and runs it; arguments go to the tool, e.g.
#   ./tools/run.sh --simulate 2,32 list
set -eu
cd "$(dirname "$0")/.."
./tools/build.sh >&2
exec ./build/cli/vortane-lintra-cli "$@"
