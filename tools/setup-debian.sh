#!/bin/sh
# Installs what building, running and testing need on Debian 12 (run as root).
# Does nothing when everything is already installed.
set -eu

PACKAGES="cmake g++ pkg-config ninja-build ccache qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev
qttools5-dev qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-window2
qml-module-qtquick-layouts qml-module-qtquick-templates2 qml-module-qt-labs-settings
qml-module-qtquick-dialogs qml-module-qtquick-controls qml-module-qttest libhidapi-dev libusb-1.0-0-dev
libudev-dev xvfb xauth libgl1-mesa-dri fonts-dejavu-core openssl liblo-dev"
# oscdump: an OSC decoder of its own that the TUIO bridge test reads the bridge's output with
PACKAGES="$PACKAGES liblo-tools"
# the virtual machine of tools/vm-test.sh (the test of the real back-ends against controllers in its kernel)
PACKAGES="$PACKAGES qemu-system-x86 busybox-static kmod"
# The Debian package (cpack computes its dependencies with dpkg-shlibdeps) and
# the desktop ecosystem's validators that the tests run on it.
PACKAGES="$PACKAGES dpkg-dev file lintian desktop-file-utils appstream man-db"
# clang and its libFuzzer and sanitizer run-times for the fuzz targets (tools/fuzz.sh)
PACKAGES="$PACKAGES clang libclang-rt-14-dev"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages:$missing" >&2
    echo "Run this script as root (or install them with apt-get)." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
