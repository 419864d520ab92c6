#!/bin/sh
# The guest's part, run as root in the overlay over the host's root, so
# whatever it installs or removes stays in the guest.
# Usage: in_guest.sh SOURCE_DIR BUILD_DIR PACKAGE tests|performance|only:CHECK,...
src=$1 build=$2 deb=$3 task=$4
results=$build/guest/results
summary=$results/summary
uhid=$build/tests/guest/uhid_device
gadget=$build/tests/guest/usb_gadget_device
failed=0
: > "$summary"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
note() { echo "$*" >> "$summary"; echo "$*"; }
pass() { note "PASS: $*"; }
fail() { note "FAIL: $*"; failed=1; }
# A process and everything under it, by their ids: stopped first, so
# nothing new is started meanwhile.
kill_tree() {
  kill -STOP "$1" 2>/dev/null || return 0
  for c in $(ps -o pid= --ppid "$1"); do kill_tree "$c"; done
  kill -KILL "$1" 2>/dev/null
}
# check NAME COMMAND...: the command's output goes to NAME.log; a check
# still running after 120 s (check_within SECONDS NAME COMMAND...: that
# many) is taken for hung. Each takes less than half of its limit.
check() { check_within 120 "$@"; }
check_within() {
  check_limit=$1 name=$2; shift 2
  case "$task" in only:*) case ",${task#only:}," in *",$name,"*) ;; *) return 0 ;; esac ;; esac
  t=$(now)
  # Not in a condition, so that set -e holds inside.
  (set -e; "$@") > "$results/$name.log" 2>&1 &
  job=$!
  # A check that hangs leaves the kernel's messages and the processes behind,
  # and is ended, so that it fails and the others still run.
  (sleep "$check_limit"
   kill -0 $job 2>/dev/null || exit 0
   { ps -eo pid,ppid,stat,wchan:32,args
     # Where in the kernel each process waits (procfs files have no size).
     for p in /proc/[0-9]*; do
       stack=$(cat "$p/stack" 2>/dev/null) && [ -n "$stack" ] && printf '%s %s\n%s\n' "${p#/proc/}" \
         "$(tr '\0' ' ' < "$p/cmdline" 2>/dev/null)" "$stack"
     done
     dmesg | tail -n 80; } > "$results/$name.hung" 2>&1
   kill_tree $job) &
  watcher=$!
  wait $job
  code=$?
  kill_tree $watcher
  if [ $code -eq 0 ]; then pass "$name ($(since "$t") s)"
  elif [ -f "$results/$name.hung" ]; then fail "$name (ended after $check_limit s, see $name.log and $name.hung)"
  else fail "$name ($(since "$t") s, see $name.log)"; fi
  # Devices a failed check left plugged in would mislead the next one.
  for p in /tmp/*.pid; do [ -f "$p" ] && unplug "$(basename "$p" .pid)"; done
  return 0
}

# plug NAME ARGS...: a uhid device (barometer unless told otherwise), its
# nodes in /tmp/NAME.nodes once they exist; plug_usb NAME ARGS...: the same
# as a USB device on dummy_hcd (one at a time).
plug() { plug_with "$uhid" "$@"; }
plug_usb() { plug_with "$gadget" "$@"; }
plug_with() {
  program=$1 name=$2; shift 2
  rm -f "/tmp/$name.nodes"
  "$program" "$@" > "/tmp/$name.nodes" &
  echo $! > "/tmp/$name.pid"
  i=0
  while [ ! -s "/tmp/$name.nodes" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  udevadm settle
}
# Whether a process runs (not ended, nor ended and left unreaped).
running() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
unplug() {
  pid=$(cat "/tmp/$1.pid")
  kill "$pid" 2>/dev/null
  # A USB device ends once its node is gone; one that does not is made to.
  i=0
  while running "$pid" && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  running "$pid" && { echo "unplug: $1 did not end within 20 s"; kill -KILL "$pid"; }
  wait "$pid" 2>/dev/null
  rm -f "/tmp/$1.pid"
  udevadm settle
}
node() { head -1 "/tmp/$1.nodes"; }
tagged() { has_tag "$1" uaccess; }
has_tag() { udevadm info --query=property --name="$1" | grep -q "^TAGS=.*:$2:"; }

start=$(now)
note "guest: kernel $(uname -r), $(nproc) processors, up $(cut -d" " -f1 /proc/uptime) s when the tests began"

# Rebuilding the manual page index at each dpkg -i takes minutes here.
rm -f /var/lib/man-db/auto-update

# udev from Debian's package, unpacked on the host, run here only.
tar -C "$build/guest/udev" -cf - . | tar -C / -xf - --keep-directory-symlink
/lib/systemd/systemd-udevd --daemon
# gadgetfs names its ep0 file after the controller there when it is mounted.
mkdir -p /dev/gadget
mount -t gadgetfs gadgetfs /dev/gadget
udevadm trigger --action=add
udevadm settle

rule_tags() {
  plug barometer
  plug other --vendor 046d --product c52b
  plug swapped --vendor 0802 --product 2015
  if tagged "$(node barometer)"; then echo "tagged before the package"; exit 1; fi
  dpkg -i "$deb"
  [ -f /usr/lib/udev/rules.d/70-usb-barometer.rules ]
  udevadm settle
  # The package's own reload and trigger reach a barometer already there.
  tagged "$(node barometer)" || { echo "no uaccess on $(node barometer)"; udevadm info --name="$(node barometer)"; exit 1; }
  ! tagged "$(node other)" || { echo "uaccess on another device"; exit 1; }
  ! tagged "$(node swapped)" || { echo "uaccess on the swapped ids"; exit 1; }
  plug later
  tagged "$(node later)" || { echo "no uaccess on a barometer plugged in later"; exit 1; }
  udevadm info --name="$(node later)"
  for d in barometer other swapped later; do unplug $d; done

  # The same rule on a barometer behind usbcore and usbhid, and on another
  # USB HID device.
  plug_usb usb
  tagged "$(node usb)" || { echo "no uaccess on the USB barometer"; udevadm info --name="$(node usb)"; exit 1; }
  udevadm info --name="$(node usb)"
  unplug usb
  plug_usb usb_other --vendor 046d --product c52b
  ! tagged "$(node usb_other)" || { echo "uaccess on another USB device"; exit 1; }
  unplug usb_other

  # The USB device's attributes would match only the USB barometer: a uhid
  # one has no USB parent.
  echo 'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="2015", ATTRS{idProduct}=="0802", TAG+="usb_attributes"' \
    > /etc/udev/rules.d/69-usb-attributes.rules
  udevadm control --reload-rules
  plug_usb usb
  plug barometer
  has_tag "$(node usb)" usb_attributes || { echo "the attribute form misses the USB barometer"; exit 1; }
  ! has_tag "$(node barometer)" usb_attributes || { echo "the attribute form matches a uhid device"; exit 1; }
  echo "the attribute form matches the USB barometer only"
  unplug usb; unplug barometer
  rm /etc/udev/rules.d/69-usb-attributes.rules
  udevadm control --reload-rules
}

purge_leaves_nothing() {
  files=$(dpkg -L usb-barometer)
  dpkg --purge usb-barometer
  if dpkg -s usb-barometer >/dev/null 2>&1; then echo "still installed"; exit 1; fi
  left=""
  for f in $files; do
    if [ -f "$f" ] || [ -L "$f" ]; then left="$left $f"; fi
  done
  [ -z "$left" ] || { echo "left behind:$left"; exit 1; }
  [ ! -e /usr/share/doc/usb-barometer ]
  # udev no longer tags a barometer once the rule is gone.
  plug after
  ! tagged "$(node after)" || { echo "still tagged after the purge"; exit 1; }
  unplug after
}

# CPU per poll: each program with the barometer and n other HID devices,
# beside two floors, from the scheduler's count of the time its threads ran
# (nanoseconds, where the clock ticks of /proc/PID/stat are 10 ms). The
# host's other work steals time from the emulated processors in bursts, so
# the span is cut into windows and the least of them is taken.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
measure() { # measure LABEL N PROGRAM...
  label=$1 n=$2; shift 2
  "$@" > /dev/null 2>&1 &
  pid=$!
  sleep 5
  rates=""
  for _ in $(seq "$windows"); do
    a=$(cpu_ns $pid) ta=$(now)
    sleep "$window"
    b=$(cpu_ns $pid) tb=$(now)
    rates="$rates $(awk -v a="$a" -v b="$b" -v ta="$ta" -v tb="$tb" 'BEGIN { printf "%.3f", (b - a) / 1e6 / (tb - ta) }')"
  done
  kill $pid; wait $pid 2>/dev/null || true
  echo "$rates" | awk -v l="$label" -v n="$n" '{ m = $1; for (i = 2; i <= NF; i++) if ($i < m) m = $i
    printf "perf %s others=%d cpu_ms_per_second=%.3f windows=%s\n", l, n, m, $0 }' | tee -a "$summary"
}

# The window and the read loop at once, sampled over the same windows: the
# host's bursts fall on both alike, so their ratio holds where each measured
# alone spreads by tens of percent. The median of the windows' ratios.
measure_beside() { # measure_beside N NODE PROGRAM...
  n=$1 node=$2; shift 2
  "$@" > /dev/null 2>&1 &
  p=$!
  "$build/tests/guest/read_loop" "$node" > /dev/null 2>&1 &
  r=$!
  sleep 5
  ratios=""
  for _ in $(seq 5); do
    pa=$(cpu_ns $p) ra=$(cpu_ns $r)
    sleep "$window"
    pb=$(cpu_ns $p) rb=$(cpu_ns $r)
    ratios="$ratios $(awk -v pa="$pa" -v pb="$pb" -v ra="$ra" -v rb="$rb" 'BEGIN { printf "%.2f", (pb - pa) / (rb - ra) }')"
  done
  kill $p $r; wait $p $r 2>/dev/null || true
  echo "$ratios" | awk -v n="$n" '{ for (i = 1; i <= NF; i++) v[i] = $i
    for (i = 1; i <= NF; i++) for (j = i + 1; j <= NF; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    printf "perf beside others=%d program_per_read=%.2f windows=%s\n", n, v[int((NF + 1) / 2)], $0 }' | tee -a "$summary"
}

performance() {
  dpkg -i "$deb" > /dev/null
  window=${BAROMETER_PERF_WINDOW:-10} windows=3
  Xvfb :7 -screen 0 800x600x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  sleep 2
  # A log that reaches back 3 h 40 min, up to now: watch --log reads the
  # last 3 hours of it for the tendency.
  end=$(date -u -d @$(($(date +%s) - 2)) +%Y-%m-%dT%H:%M:%SZ)
  python3 "$src/tools/make-barometer-log" /tmp/seed.csv --days 0.153 --end "$end"
  plug barometer
  for n in 0 8 32; do
    [ "$n" -gt 0 ] && plug others --vendor 046d --product c52b --count "$n"
    # The barometer last in enumeration order, behind the others.
    unplug barometer; plug barometer
    measure program "$n" env DISPLAY=:7 /usr/bin/usb-barometer
    measure enumerate "$n" "$build/tests/guest/enumerate_loop"
    measure read "$n" "$build/tests/guest/read_loop" "$(node barometer)"
    measure_beside "$n" "$(node barometer)" env DISPLAY=:7 /usr/bin/usb-barometer
    measure watch "$n" /usr/bin/usb-barometer-cli watch
    cp /tmp/seed.csv /tmp/log.csv
    measure watch_log "$n" /usr/bin/usb-barometer-cli watch --log /tmp/log.csv
    [ "$n" -gt 0 ] && unplug others
  done
  unplug barometer
  kill $xvfb
}

if [ "$task" != performance ]; then
  check udev_rule_tags rule_tags
  check cli_installed python3 "$src/tests/guest/cli_checks.py" installed "$uhid" /usr/bin/usb-barometer-cli
  check cli_usb python3 "$src/tests/guest/cli_checks.py" usb "$gadget" /usr/bin/usb-barometer-cli
  check log_unit sh "$src/tests/guest/log_unit.sh" "$uhid"
  check_within 360 window env BAROMETER_PROGRAM=/usr/bin/usb-barometer GUEST_FIGURES="$results/figures" \
    "$build/tests/guest/guest_window_test" --gtest_color=no
  check_within 240 soak "$build/tests/guest/guest_soak_test" --gtest_color=no
  check mqtt python3 "$src/tests/guest/mqtt_checks.py" "$uhid" "$build/mosquitto" "$results"
  check purge purge_leaves_nothing
  check cli_without_rule python3 "$src/tests/guest/cli_checks.py" without-rule "$uhid" "$build/cli/usb-barometer-cli"
  [ -f "$results/figures" ] && sed 's/^/figure: /' "$results/figures" >> "$summary"
  grep -h "^figure " "$results"/soak.log "$results"/cli_usb.log 2>/dev/null | sed "s/^figure /figure: /" >> "$summary"
else
  check_within 1100 performance performance
fi
note "guest: tests took $(since "$start") s"
[ $failed -eq 0 ] && note "guest: all passed"
exit 0
