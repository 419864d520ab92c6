#!/usr/bin/env python3
"""The command-line reader on the real device stack, inside the test guest.

cli_checks.py installed UHID_DEVICE CLI   with the package installed
cli_checks.py without-rule UHID_DEVICE CLI   after it was purged: the build's own reader
Runs as root; the user without access is uid and gid 65534 (nobody).
"""
import json
import os
import re
import subprocess
import sys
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
    """A uhid barometer; its node once it exists."""

    def __init__(self, uhid, report="eb 00 58 92 01 00 00 00"):
        self.process = subprocess.Popen([uhid, "--report", report], stdout=subprocess.PIPE, text=True)
        self.node = self.process.stdout.readline().strip()
        subprocess.run(["udevadm", "settle"], check=False)

    def unplug(self):
        self.process.terminate()
        self.process.wait()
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


def without_rule(uhid, cli):
    device = Device(uhid)
    check(not tagged(device.node), "no uaccess tag without the rule")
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
        os.remove(line.group(2))
        subprocess.run(["udevadm", "control", "--reload-rules"], check=False)
    device.unplug()


if __name__ == "__main__":
    {"installed": installed, "without-rule": without_rule}[sys.argv[1]](sys.argv[2], sys.argv[3])
    sys.exit(1 if failures else 0)
