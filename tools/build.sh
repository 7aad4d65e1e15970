#!/bin/sh
# Installs the dependencies, configures and builds into ./build.
set -eu
cd "$(dirname "$0")/.."
./tools/setup-debian.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
