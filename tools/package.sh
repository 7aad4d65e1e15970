#!/bin/sh
# Builds the Debian package: installs what is needed, builds into ./build and
# packs its install under /usr with cpack. Prints the package's path, e.g.
#   build/package/vortane-lintra_2.3.0-1_amd64.deb
# Install it with: apt install ./build/package/vortane-lintra_*.deb
set -eu
cd "$(dirname "$0")/.."
./tools/build.sh >&2
rm -f build/package/vortane-lintra_*.deb
cpack --config build/CPackConfig.cmake -B build/package >&2
ls build/package/vortane-lintra_*.deb
