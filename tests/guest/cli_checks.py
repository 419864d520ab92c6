#!/usr/bin/env python3
"""The command-line reader on the real device stack, inside the test guest.

cli_checks.py installed UHID_DEVICE CLI   with the package installed
cli_checks.py usb USB_GADGET_DEVICE CLI   the same package, the barometer on USB
cli_checks.py without-rule UHID_DEVICE CLI   after it was purged: the build's own reader
Runs as root; the user without access is uid and gid 65534 (nobody).
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
failures = []


def check(condition, what, output=""):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)
        if output:
            print(output)


class Device:
    """A barometer made by uhid_device or usb_gadget_device; its node once it
    exists. Its answer can be changed through answer()."""

    def __init__(self, program, report="eb 00 58 92 01 00 00 00", settle=True):
        self.folder = tempfile.mkdtemp()
        self.control = os.path.join(self.folder, "control")
        self.log = os.path.join(self.folder, "log")
        self.answer("ok " + report)
        self.process = subprocess.Popen([program, "--control", self.control, "--log", self.log],
                                        stdout=subprocess.PIPE, text=True)
        self.node = self.process.stdout.readline().strip()
        if settle:
            subprocess.run(["udevadm", "settle"], check=False)

    def answer(self, line):
        with open(self.control + ".tmp", "w") as f:
            f.write(line + "\n")
        os.rename(self.control + ".tmp", self.control)

    def requests(self):
        try:
            with open(self.log) as f:
                return [float(line.split()[1]) for line in f if line.startswith("get ")]
        except OSError:
            return []

    def unplug(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        subprocess.run(["udevadm", "settle"], check=False)


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60, env={"PATH": os.environ["PATH"], "HOME": "/tmp"})
    return result.returncode, result.stdout, result.stderr


def tagged(node):
    out = subprocess.run(["udevadm", "info", "--query=property", "--name=" + node], capture_output=True, text=True).stdout
    return re.search(r"^TAGS=.*:uaccess:", out, re.M) is not None


def installed(uhid, cli):
    code, out, err = run([cli, "read"])
    check(code == 3, f"read without a barometer ends with 3 (got {code})", out + err)

    device = Device(uhid)
    code, out, err = run([cli, "read", "--json"])
    check(code == 0, f"read --json ends with 0 (got {code})", out + err)
    try:
        reading = json.loads(out)
    except ValueError:
        reading = {}
    # 103,000 Pa (0x00019258) and 23.5 degrees (0x00eb): worked out by hand.
    check(reading.get("pressure_pa") == 103000 and reading.get("pressure_mmhg") == 772.5
          and reading.get("pressure_hpa") == 1030.0 and reading.get("temperature_c") == 23.5
          and reading.get("tendency") == "clear", "read --json gives the barometer's values", out)
    check(reading.get("device_path") == device.node, f"read --json names the node {device.node}", out)

    code, out, err = run([cli, "doctor"])
    last = out.strip().splitlines()[-1] if out.strip() else ""
    check(code == 0 and last == f"OK: the barometer at {device.node} reads 1030.0 hPa",
          f"doctor as root: OK and the node (exit {code})", out + err)
    check("installed in /usr/lib/udev/rules.d" in out, "doctor finds the package's rule", out)

    os.chmod(device.node, 0o600)
    os.chown(device.node, 0, 0)
    code, out, err = run(NOBODY + [cli, "read", "--json"])
    check(code == 4, f"read --json without access ends with 4 (got {code})", out + err)
    code, out, err = run(NOBODY + [cli, "doctor"])
    check(code == 4 and f"To fix first: the rule is installed but this user has no access to {device.node}" in out,
          f"doctor without access: the rule is there, the node is not open to the user (exit {code})", out + err)
    device.unplug()

    # A rule of that name in /etc hides the package's; one on the USB
    # device's attributes never applies to a uhid barometer.
    with udev_rules(("70-usb-barometer.rules",
                     'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="2015", ATTRS{idProduct}=="0802", TAG+="uaccess"')):
        device = Device(uhid)
        start = time.monotonic()
        code, out, err = run(NOBODY + [cli, "read"])
        took = time.monotonic() - start
        check(code == 4 and err == f"usb-barometer-cli: the barometer at {device.node} is plugged in, but this user "
              "may not open it: the udev rule 70-usb-barometer.rules in /etc/udev/rules.d has not applied to it; try: "
              "usb-barometer-cli doctor\n", f"read as nobody, the rule not applied: exit {code} in {took:.2f} s",
              out + err + subprocess.run(["udevadm", "info", "--name=" + device.node], capture_output=True,
                                         text=True).stdout + subprocess.run(["ls", "-l", "/run/udev/data"],
                                                                            capture_output=True, text=True).stdout)
        device.unplug()


def usb(gadget, cli):
    """The reader on a barometer behind usbcore and usbhid: GET_REPORT control
    transfers with the kernel's own timeouts and errors."""
    device = Device(gadget)
    check(device.node.startswith("/dev/hidraw"), f"the USB barometer has a node ({device.node!r})")
    code, out, err = run([cli, "read", "--json"])
    reading = json.loads(out) if code == 0 else {}
    check(reading.get("pressure_pa") == 103000 and reading.get("temperature_c") == 23.5
          and reading.get("device_path") == device.node, f"read --json over USB (exit {code})", out + err)
    # 99,000 Pa (0x000182b8) and -5.3 degrees (0xffcb): worked out by hand.
    device.answer("ok cb ff b8 82 01 00 00 00")
    code, out, err = run([cli, "read", "--json"])
    reading = json.loads(out) if code == 0 else {}
    check(reading.get("pressure_pa") == 99000 and reading.get("temperature_c") == -5.3,
          "a changed reading while it stays plugged in", out + err)

    # Failed reads: exit 5 within the kernel's 5-second timeout and a second.
    for answer, at_least, at_most in (("stall", 0, 1), ("short", 0, 1), ("empty", 0, 1), ("never", 4.5, 6.3)):
        device.answer(answer)
        start = time.monotonic()
        code, out, err = run([cli, "read"])
        took = time.monotonic() - start
        print(f"figure usb_read_{answer}_seconds {took:.2f}")
        check(code == 5 and at_least <= took <= at_most and out == ""
              and err == "usb-barometer-cli: the barometer did not deliver its report\n",
              f"{answer}: exit 5 in {took:.2f} s (exit {code})", out + err)
    # An answer 3 seconds late is still within the kernel's time.
    device.answer("late eb 00 58 92 01 00 00 00")
    start = time.monotonic()
    code, out, err = run([cli, "read", "--json"])
    took = time.monotonic() - start
    print(f"figure usb_read_late_seconds {took:.2f}")
    check(code == 0 and 2.9 <= took <= 4.5 and '"pressure_pa":103000' in out, f"late: exit 0 in {took:.2f} s", out + err)

    # Unplugged during a read the barometer never answers: the read ends at once.
    device.answer("never")
    asked = len(device.requests())
    reader = subprocess.Popen([cli, "read"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    limit = time.monotonic() + 10
    while len(device.requests()) == asked and time.monotonic() < limit:
        time.sleep(0.02)
    unplugged = time.monotonic()
    device.unplug()
    reader.wait(timeout=20)
    took = time.monotonic() - unplugged
    print(f"figure usb_unplug_ends_read_seconds {took:.2f}")
    check(reader.returncode == 5 and took < 1.5, f"unplug ends a hanging read in {took:.2f} s (exit {reader.returncode})")

    code, out, err = run([cli, "doctor"])
    check(code == 3, f"doctor after the unplug: no barometer (exit {code})", out + err)

    # A user whose access comes from udev, which takes its time: the reader
    # started as the node appears waits for it quietly.
    with udev_rules(SLOW_UDEV, SEAT_ACCESS):
        device = Device(gadget, settle=False)
        start = time.monotonic()
        code, out, err = run(NOBODY + [cli, "read", "--json"])
        took = time.monotonic() - start
        print(f"figure usb_read_while_udev_works_seconds {took:.2f}")
        check(code == 0 and err == "" and '"pressure_pa":103000' in out,
              f"read as nobody while udev is at work: exit {code} in {took:.2f} s", out + err)
        device.unplug()
    # Tagged, but the access goes to the seat's user: the reader says so, once.
    device = Device(gadget)
    code, out, err = run(NOBODY + [cli, "read"])
    check(code == 4 and err == f"usb-barometer-cli: the barometer at {device.node} is plugged in, but this user may "
          "not open it: udev gave it to the user at the machine's seat (owner root, group root, mode 0600); try: "
          "usb-barometer-cli doctor\n", f"read as nobody without access: exit {code}", out + err)
    device.unplug()


# Rules for the tests: udev slow to finish with the barometer, and the
# access logind would give the user at the seat (there is no logind here).
SLOW_UDEV = ("60-slow-barometer.rules",
             'SUBSYSTEM=="hidraw", ACTION=="add", KERNELS=="0003:2015:0802.*", PROGRAM="/bin/sleep 1"')
SEAT_ACCESS = ("74-seat-access.rules",
               'SUBSYSTEM=="hidraw", ACTION=="add", TAG=="uaccess", RUN+="/usr/bin/setfacl -m u:nobody:rw $devnode"')


class udev_rules:
    """Rules in /etc/udev/rules.d while the block runs."""

    def __init__(self, *rules):
        self.rules = rules

    def __enter__(self):
        for name, line in self.rules:
            with open("/etc/udev/rules.d/" + name, "w") as f:
                f.write(line + "\n")
        subprocess.run(["udevadm", "control", "--reload-rules"], check=False)

    def __exit__(self, *ignored):
        for name, _ in self.rules:
            os.remove("/etc/udev/rules.d/" + name)
        subprocess.run(["udevadm", "control", "--reload-rules"], check=False)


def without_rule(uhid, cli):
    device = Device(uhid)
    check(not tagged(device.node), "no uaccess tag without the rule")
    os.chmod(device.node, 0o600)
    start = time.monotonic()
    code, out, err = run(NOBODY + [cli, "read"])
    took = time.monotonic() - start
    check(code == 4 and err == f"usb-barometer-cli: the barometer at {device.node} is plugged in, but this user may "
          "not open it and the udev rule 70-usb-barometer.rules is not installed; try: usb-barometer-cli doctor\n",
          f"read as nobody without the rule: exit {code} in {took:.2f} s", out + err)
    code, out, err = run(NOBODY + [cli, "doctor"])
    check(code == 4 and "not installed (looked in" in out and "To fix first: install the udev rule" in out,
          f"doctor without the rule tells to install it (exit {code})", out + err)
    # Its own instructions, followed: the rule it gives must tag the node.
    line = re.search(r"echo '(.*)' \| sudo tee (\S+)", out)
    check(line is not None, "doctor gives the rule line", out)
    if line:
        os.makedirs(os.path.dirname(line.group(2)), exist_ok=True)
        with open(line.group(2), "w") as rule:
            rule.write(line.group(1) + "\n")
        subprocess.run(["udevadm", "control", "--reload-rules"], check=False)
        subprocess.run(["udevadm", "trigger", "--action=add", "--subsystem-match=hidraw"], check=False)
        subprocess.run(["udevadm", "settle"], check=False)
        check(tagged(device.node), "the rule doctor gives tags the barometer's node")
        code, out, err = run(NOBODY + [cli, "read"])
        check(code == 4 and "udev gave it to the user at the machine's seat" in err, "then the seat's user has it", err)
        os.remove(line.group(2))
        subprocess.run(["udevadm", "control", "--reload-rules"], check=False)
    device.unplug()


if __name__ == "__main__":
    {"installed": installed, "usb": usb, "without-rule": without_rule}[sys.argv[1]](sys.argv[2], sys.argv[3])
    sys.exit(1 if failures else 0)
