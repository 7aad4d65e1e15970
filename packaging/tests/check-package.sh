#!/bin/bash
# Builds the Debian package from the build tree's install (cpack) into a
# scratch directory and checks it: lintian without errors or warnings, the
# files where the desktop, man and udev look for them, the TUIO bridge next to
# the window (which starts it from its own directory), dependencies computed
# from the libraries, and the installed metadata valid as a whole.
#   check-package.sh BUILD_DIR SCRATCH_DIR
set -u
build_dir=$1 scratch=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
}
deb=$(ls "$scratch"/vortane-lintra_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "FAIL: cpack made no package" >&2; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Errors and warnings fail; infos are shown.
report=$(lintian --fail-on error,warning -I "$deb" 2>&1) || fail "lintian reports errors or warnings"
grep -v -e '^running with root privileges' -e '^N:' <<<"$report"

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for file in ./usr/bin/vortane-lintra ./usr/bin/vortane-lintra-cli ./usr/bin/vortane-lintra-tuio \
    ./usr/lib/udev/rules.d/70-vortane-lintra.rules \
    ./usr/share/applications/com.vortane.Lintra.desktop \
    ./usr/share/metainfo/com.vortane.Lintra.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/com.vortane.Lintra.svg \
    ./usr/share/icons/hicolor/48x48/apps/com.vortane.Lintra.png \
    ./usr/share/icons/hicolor/256x256/apps/com.vortane.Lintra.png \
    ./usr/share/man/man1/vortane-lintra.1.gz ./usr/share/man/man1/vortane-lintra-cli.1.gz \
    ./usr/share/man/man1/vortane-lintra-tuio.1.gz \
    ./usr/share/bash-completion/completions/vortane-lintra-cli \
    ./usr/share/doc/vortane-lintra/copyright ./usr/share/doc/vortane-lintra/changelog.Debian.gz; do
    grep -qxF -- "$file" <<<"$contents" || fail "the package lacks $file"
done

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt5core5a libqt5quick5 libhidapi-hidraw0 libusb-1.0-0 libudev1 liblo7 \
    qml-module-qtquick2 qml-module-qtquick-controls2; do
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done
unknown=$(cat "$build_dir/packaging/qml-unknown.txt" 2>/dev/null)
[ -z "$unknown" ] || fail "no package known for the QML modules $unknown (packaging/CMakeLists.txt)"
for script in postinst postrm; do
    dpkg-deb -I "$deb" "$script" | grep -q "udevadm control --reload-rules" || fail "$script does not reload udev"
done

# Unpacked as installed: the programs run from /usr/bin and the desktop
# entry, metadata and icon form a valid whole.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
for name in vortane-lintra vortane-lintra-cli vortane-lintra-tuio; do
    "$root/usr/bin/$name" --version >/dev/null 2>&1 || fail "the installed $name does not run"
done
appstreamcli validate-tree --no-net "$root" >"$scratch/validate-tree.log" 2>&1 \
    || { cat "$scratch/validate-tree.log" >&2; fail "appstreamcli validate-tree"; }

exit $failed
