#!/bin/sh
# Runs inside the machine of tools/vm-test.sh: a simulated controller is
# plugged into the kernel and the command-line tool, without --simulate,
# reaches it through hidapi (hidraw), the udev monitor and libusb. First as a
# HID device made through uhid, then as a whole USB device through USB/IP,
# whose firmware is updated through its DFU loader.
set -u
failures=0
check() { # check WHAT COMMAND...: runs it, reports, counts failures
    what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
wait_for() { # wait_for FILE PATTERN SECONDS
    i=0
    while ! grep -q "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ "$i" -gt $(($3 * 10)) ] && return 1
        sleep 0.1
    done
}

# --- HID mode through uhid --------------------------------------------------
vortane-lintra-plug --via uhid --product 2 >uhid.log 2>&1 &
uhid=$!
check "the controller is plugged into the kernel" wait_for uhid.log "^plugged " 20
serial=$(sed -n 's/^plugged //p' uhid.log | head -1)
check "its hidraw node is there" sh -c 'ls /dev/hidraw* >/dev/null 2>&1'

vortane-lintra-cli list >list.out 2>list.err
cat list.out
check "list finds it through hidapi" grep -q "^$serial  Orva Kesto  HID" list.out

vortane-lintra-cli get "$serial" th >get1.out 2>&1
vortane-lintra-cli set "$serial" th 40 >set.out 2>&1
vortane-lintra-cli get "$serial" th >get2.out 2>&1
echo "th: $(cat get1.out) -> set $(cat set.out) -> $(cat get2.out)"
check "a setting is read" grep -qx "[0-9][0-9]*" get1.out
check "a setting is written and read back" grep -qx 40 get2.out
vortane-lintra-cli console "$serial" --exec "gain; gain 5; gain; dserial" >console.out 2>&1
cat console.out
check "the console talks to it" grep -q "$serial" console.out
# Two programs at once: each exchange keeps the other's out until its reply is read.
a=""; b=""
for n in $(seq 40); do a="$a th;"; b="$b dserial;"; done
vortane-lintra-cli console "$serial" --exec "$a" >a.out 2>&1 &
first=$!
vortane-lintra-cli console "$serial" --exec "$b" >b.out 2>&1
wait "$first"
sort a.out | uniq -c; sort b.out | uniq -c
check "two programs at once get their own answers" \
    sh -c '[ "$(grep -cx 40 a.out)" -eq 40 ] && [ "$(grep -cx "$0" b.out)" -eq 40 ]' "$serial"
vortane-lintra-cli touches "$serial" --count 3 >touches.out 2>&1
check "touch reports (report 13) arrive" grep -q "pointer x=" touches.out
vortane-lintra-cli frame "$serial" --raw --out frame.csv >frame.out 2>&1
check "a raw frame (reports 9) arrives" sh -c '[ "$(wc -l <frame.csv)" -eq 96 ]'
# 40 was never saved: a restart brings back what the flash holds.
vortane-lintra-cli console "$serial" --exec "dreset; th" >restart.out 2>restart.err
vortane-lintra-cli console "$serial" --exec "th 33; ssave; dreset; th" >>restart.out 2>>restart.err
cat restart.out
check "it restarts and comes back without the unsaved setting" sh -c '[ "$(sed -n 4p restart.out)" = 25 ]'
check "a saved setting survives the restart" sh -c '[ "$(tail -1 restart.out)" = 33 ]'


# --- plug and unplug through udev ------------------------------------------
vortane-lintra-cli watch --seconds 8 >watch.out 2>watch.err &
watch=$!
check "watch lists the controller" wait_for watch.out "   $serial" 15
kill -USR1 "$uhid"
check "the unplug is seen" wait_for watch.out " - $serial" 5
kill -USR2 "$uhid"
check "the replug is seen" wait_for watch.out " + $serial" 5
wait "$watch"
cat watch.out watch.err
check "through the udev monitor, not by polling" sh -c '! grep -q "No hot-plug notifications" watch.err'


# --- without the udev daemon, by enumerating -------------------------------
# libudev's monitor hears only what udevd forwards: without it the tool
# looks for controllers every 2 s instead.
kill $(pidof systemd-udevd)
i=0
while pidof systemd-udevd >/dev/null && [ "$i" -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
rm -f /run/udev/control # a machine where udevd never ran
vortane-lintra-cli watch --seconds 12 >watch3.out 2>watch3.err &
watch=$!
check "watch lists the controller without udevd" wait_for watch3.out "   $serial" 15
kill -USR1 "$uhid"
check "the unplug is found by enumerating" wait_for watch3.out " - $serial" 5
kill -USR2 "$uhid"
check "the replug is found by enumerating" wait_for watch3.out " + $serial" 5
kill "$watch"
wait "$watch" 2>/dev/null
cat watch3.out watch3.err
check "and says so" grep -q "No hot-plug notifications" watch3.err
/lib/systemd/systemd-udevd --daemon
udevadm settle -t 5 2>/dev/null

kill "$uhid"
wait "$uhid" 2>/dev/null

# --- the whole USB device through USB/IP, and a firmware update ------------
vortane-lintra-plug --via usbip --product 2 >usbip.log 2>&1 &
usbip=$!
check "the controller is plugged in through USB/IP" wait_for usbip.log "^plugged " 20
vortane-lintra-cli list >list2.out 2>&1
cat list2.out
check "list finds it with its USB release" grep -q "^$serial  Orva Kesto  HID  2.030" list2.out
vortane-lintra-cli make-test-firmware fw.vofk2 --release 2.031 >/dev/null
vortane-lintra-cli make-test-firmware fw2.vofk2 --release 2.032 --dfuse >/dev/null
vortane-lintra-cli watch --seconds 60 >watch2.out 2>watch2.err &
watch=$!
check "watch lists it" wait_for watch2.out "   $serial" 15
vortane-lintra-cli update-firmware "$serial" fw.vofk2 >update.out 2>&1
status=$?
tr '\r' '\n' <update.out | grep -v "^Download" 
check "a plain DFU file is downloaded through libusb" [ "$status" -eq 0 ]
check "the controller comes back with it" grep -q "now runs firmware 2.031" update.out
vortane-lintra-cli update-firmware "$serial" fw2.vofk2 >update2.out 2>&1
status=$?
tr '\r' '\n' <update2.out | grep -v "^Download" 
check "a DfuSe file is downloaded" [ "$status" -eq 0 ]
vortane-lintra-cli list >list3.out 2>&1
cat list3.out
check "list shows the new firmware" grep -q "^$serial  Orva Kesto  HID  2.032" list3.out
sleep 0.5
kill "$watch"
wait "$watch" 2>/dev/null
cat watch2.out watch2.err
check "the restart into the loader is seen" grep -q " - $serial  Orva Kesto  HID  2.030" watch2.out
check "the loader's arrival is seen" grep -q " + $serial  Orva Kesto  DFU" watch2.out
check "the return with the new firmware is seen" grep -q " + $serial  Orva Kesto  HID  2.031" watch2.out
check "no polling" sh -c '! grep -q "No hot-plug notifications" watch2.err'
kill "$usbip"
wait "$usbip" 2>/dev/null

echo "$failures failed"
[ "$failures" -eq 0 ]
