#!/bin/sh
# The package's user unit for unattended logging: systemd-analyze verifies
# it as installed, and its ExecStart line runs as systemd would run it (%S
# the user's state folder, made as StateDirectory= makes it) while the
# barometer is unplugged and plugged in again under it.
# Usage: log_unit.sh UHID_DEVICE
set -eu
uhid=$1
unit=/usr/lib/systemd/user/usb-barometer-log.service
systemd-analyze verify --man=no "$unit"

state=/tmp/log-unit-state
rm -rf "$state"
mkdir -p "$state/usb-barometer"
command=$(sed -n 's/^ExecStart=//p' "$unit" | sed "s|%S|$state|g")
log=$state/usb-barometer/barometer.csv
echo "running: $command"

rows() { [ -f "$log" ] && tail -n +2 "$log" | wc -l || echo 0; }
wait_rows() { # wait_rows AT_LEAST
  i=0
  while [ "$(rows)" -lt "$1" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  [ "$(rows)" -ge "$1" ] || { echo "only $(rows) rows, waited for $1"; exit 1; }
}
plug() {
  "$uhid" > /tmp/log-unit.nodes &
  device=$!
  i=0
  while [ ! -s /tmp/log-unit.nodes ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  udevadm settle
}
unplug() { kill $device; wait $device 2>/dev/null || true; udevadm settle; }

plug
# Word splitting of the line is what systemd's own does for it: no quotes in it.
$command > /dev/null 2> /tmp/log-unit.err &
watch=$!
wait_rows 3
unplug
sleep 2
before=$(rows)
sleep 1
[ "$(rows)" -eq "$before" ] || { echo "rows while unplugged"; exit 1; }
plug
wait_rows $((before + 3))
unplug
kill -TERM $watch
wait $watch || { echo "watch ended with $?"; exit 1; }
cat /tmp/log-unit.err
[ "$(grep -c '^time,pressure_pa' "$log")" -eq 1 ] || { echo "the header is not there once"; exit 1; }
bad=$(tail -n +2 "$log" | grep -cv '^[0-9-]*T[0-9:]*Z,[0-9]*,[0-9.]*,[0-9.]*,[0-9.-]*,[0-9.-]*$' || true)
[ "$bad" -eq 0 ] || { echo "$bad lines are not rows"; cat "$log"; exit 1; }
echo "rows: $before before the unplug, $(rows) in all"
