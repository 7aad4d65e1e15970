#!/bin/sh
# Boots a small virtual machine (QEMU, Debian's kernel, an initramfs made
# here with busybox) and runs a test script inside it, so that the real
# back-ends (hidapi on hidraw, the udev monitor, libusb) talk to virtual
# controllers that live in the guest's kernel.
#
#   tools/vm-test.sh [--build DIR] SCRIPT [ARGS...]
#
# The guest has our programs and their libraries in /vtn/bin (also on PATH),
# busybox, the kernel modules for uhid, hidraw, USB and USB/IP, and
# systemd-udevd running (libudev's monitor hears only what udevd forwards).
# SCRIPT runs as root with ARGS, in /tmp; its exit status is this script's.
# Exit status 77: the machine cannot be built here (no QEMU, no busybox, no
# kernel package); the reason is printed. VTN_VM_KEEP=1 keeps the machine's
# files (in $TMPDIR/vortane-vm.*) for a look afterwards.
#
# Debian's kernel and udev packages are downloaded with apt-get once and kept
# in ${VTN_VM_CACHE:-~/.cache/vortane-vm}. KVM is not used: guests started
# with it hang on our build machines, and emulation boots in a few seconds.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
if [ "${1:-}" = "--build" ]; then
    build=$(cd "$2" && pwd)
    shift 2
fi
[ $# -ge 1 ] || { echo "usage: tools/vm-test.sh [--build DIR] SCRIPT [ARGS...]" >&2; exit 2; }
script=$1
shift
[ -f "$script" ] || { echo "vm-test: no script $script" >&2; exit 2; }

skip() {
    echo "vm-test: skipped: $*" >&2
    exit 77
}

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (package qemu-system-x86)"
busybox=/bin/busybox
[ -x "$busybox" ] && "$busybox" --list 2>/dev/null | grep -qx cpio || skip "busybox-static is not installed"
command -v depmod >/dev/null || [ -x /sbin/depmod ] || skip "depmod is not installed (package kmod)"
PATH="$PATH:/sbin:/usr/sbin"

programs="$build/cli/vortane-lintra-cli $build/simulator/vortane-lintra-plug"
for p in $programs; do
    [ -x "$p" ] || { echo "vm-test: $p is not built" >&2; exit 2; }
done

# --- Debian's kernel and udev, downloaded once ---------------------------
cache=${VTN_VM_CACHE:-${HOME:-/tmp}/.cache/vortane-vm}
mkdir -p "$cache/debs"
kpkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$kpkg" ] || kpkg=$(ls "$cache/debs" 2>/dev/null | sed -n 's/^\(linux-image-[0-9][^_]*\)_.*/\1/p' | tail -1)
[ -n "$kpkg" ] || skip "no kernel package known to apt"
for pkg in "$kpkg" udev; do
    if ! ls "$cache/debs/${pkg}_"*.deb >/dev/null 2>&1; then
        (cd "$cache/debs" && apt-get download "$pkg" >/dev/null 2>&1) || skip "cannot download $pkg"
    fi
done
kdeb=$(ls "$cache/debs/${kpkg}_"*.deb | tail -1)
udeb=$(ls "$cache/debs/udev_"*.deb | tail -1)
tree="$cache/tree-$(basename "$kdeb" .deb)"
if [ ! -f "$tree/.complete" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    dpkg-deb -x "$kdeb" "$tree"
    dpkg-deb -x "$udeb" "$tree"
    touch "$tree/.complete"
fi
kver=$(ls "$tree/lib/modules" | head -1)
[ -f "$tree/lib/modules/$kver/modules.dep" ] || depmod -b "$tree" "$kver"

# --- the initramfs -------------------------------------------------------
began=$(date +%s.%N)
work=$(mktemp -d "${TMPDIR:-/tmp}/vortane-vm.XXXXXX")
trap '[ -n "${VTN_VM_KEEP:-}" ] || rm -rf "$work"' EXIT
root="$work/root"
mkdir -p "$root/bin" "$root/sbin" "$root/dev" "$root/proc" "$root/sys" "$root/run" "$root/tmp" \
    "$root/etc/udev/rules.d" "$root/vtn/bin" "$root/lib/systemd" "$root/lib/modules/$kver"
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
    [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done

# Modules with everything they need (the HID and USB cores are modules too).
for module in uhid hid-generic usbhid vhci-hcd; do
    modprobe -d "$tree" -S "$kver" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'
done | sort -u | while read -r ko; do
    rel=${ko#"$tree"}
    mkdir -p "$root$(dirname "$rel")"
    cp "$ko" "$root$rel"
done
for f in modules.order modules.builtin modules.builtin.modinfo; do
    cp "$tree/lib/modules/$kver/$f" "$root/lib/modules/$kver/"
done
depmod -b "$root" "$kver"

# Programs and their shared libraries, at the paths the loader expects.
copy_libs() {
    ldd "$1" | awk '/=> \// { print $3 } /^\t\/[^ ]* \(/ { print $1 }' | while read -r lib; do
        [ -e "$root$lib" ] && continue
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
    done
}
for p in $programs; do
    objcopy --strip-debug "$p" "$root/vtn/bin/$(basename "$p")"
    copy_libs "$p"
done
cp "$tree/bin/udevadm" "$root/bin/udevadm"
ln -s /bin/udevadm "$root/lib/systemd/systemd-udevd"
LD_LIBRARY_PATH="$tree/lib/x86_64-linux-gnu" copy_libs "$tree/bin/udevadm"
mkdir -p "$root/lib64"
[ -e "$root/lib64/ld-linux-x86-64.so.2" ] || cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"

cp "$script" "$root/vtn/test"
chmod +x "$root/vtn/test"
args_file="$root/vtn/args"
: >"$args_file"
for a in "$@"; do printf '%s\n' "$a" >>"$args_file"; done

cat >"$root/init" <<'EOF'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
export PATH=/vtn/bin:/bin:/sbin HOME=/tmp XDG_RUNTIME_DIR=/run
for m in uhid hid-generic usbhid vhci-hcd; do modprobe "$m"; done
/lib/systemd/systemd-udevd --daemon
udevadm settle -t 5 2>/dev/null
cd /tmp
set --
while IFS= read -r a; do set -- "$@" "$a"; done </vtn/args
/vtn/test "$@"
echo "vortane-vm: exit status $?"
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) >"$work/initrd"

# --- boot ----------------------------------------------------------------
built=$(date +%s.%N)
log="$work/console"
timeout "${VTN_VM_TIMEOUT:-300}" nice -n 10 qemu-system-x86_64 -accel tcg -m 1024 -smp 1 -nographic -no-reboot -nic none \
    -kernel "$tree/boot/vmlinuz-$kver" -initrd "$work/initrd" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" </dev/null | tee "$log" | tr -d '\r'
ended=$(date +%s.%N)
awk -v a="$began" -v b="$built" -v c="$ended" \
    'BEGIN { printf "vm-test: initramfs made in %.1f s, the machine ran %.1f s\n", b - a, c - b }'
status=$(tr -d '\r' <"$log" | sed -n 's/^vortane-vm: exit status \([0-9]*\)$/\1/p' | tail -1)
if [ -z "$status" ]; then
    echo "vm-test: the machine ended without the test's exit status" >&2
    exit 1
fi
exit "$status"
