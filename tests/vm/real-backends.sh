#!/bin/sh
# Runs inside the machine of tools/vm-test.sh: a simulated controller is
# plugged into the kernel and the command-line tool, without --simulate,
# reaches it through hidapi (hidraw), the udev monitor and libusb.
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

export VTN_VENDOR_ID=${VTN_VENDOR_ID:-}
[ -n "$VTN_VENDOR_ID" ] || unset VTN_VENDOR_ID

# --- HID mode through uhid --------------------------------------------------
vortane-lintra-uhid --product 2 >uhid.log 2>&1 &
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
vortane-lintra-cli touches "$serial" --count 3 >touches.out 2>&1
check "touch reports (report 13) arrive" grep -q "pointer x=" touches.out
vortane-lintra-cli frame "$serial" --raw --out frame.csv >frame.out 2>&1
check "a raw frame (reports 9) arrives" sh -c '[ "$(wc -l <frame.csv)" -eq 96 ]'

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

kill "$uhid"
wait "$uhid" 2>/dev/null
echo "$failures failed"
[ "$failures" -eq 0 ]
