#!/usr/bin/env python3
"""watch --mqtt of the installed package on the real device stack, inside
the test guest: the installed user unit's ExecStart line, a uhid barometer
and Debian's mosquitto (unpacked into the build folder on the host).

mqtt_checks.py UHID_DEVICE BROKER_FOLDER RESULTS_FOLDER
"""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from mqtt_broker import Broker, Subscriber, retained  # noqa: E402
from cli_checks import Device, check, failures  # noqa: E402

UNIT = "/usr/lib/systemd/user/usb-barometer-mqtt.service"


def report(pascals, tenths):
    data = tenths.to_bytes(2, "little", signed=True) + pascals.to_bytes(4, "little", signed=True) + b"\0\0"
    return " ".join(f"{b:02x}" for b in data)


def main(uhid, broker_folder, results):
    # The guest's init leaves the loopback interface down.
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="mqtt-", dir=results)
    broker = Broker(broker_folder, work, {"reader": "pa ss", "watcher": "look"})
    broker.start()
    watcher = ("watcher", "look")
    device = Device(uhid, report(103000, 235))
    node = device.node
    check(node.startswith("/dev/hidraw"), f"a uhid barometer at {node}")

    # What systemd would start, with the broker from the user's file.
    with open(UNIT) as f:
        line = re.search(r"^ExecStart=(.*)$", f.read(), re.M)[1]
    # Without BAROMETER_MQTT_OPTIONS in the file, systemd makes no word of it.
    line = line.replace("${BAROMETER_MQTT}", f"reader@127.0.0.1:{broker.port}").replace("$BAROMETER_MQTT_OPTIONS", "")
    command = shlex.split(line)
    # systemd finds it on its own search path, as a shell does here.
    check(shutil.which(command[0]) == "/usr/bin/usb-barometer-cli", f"the unit starts the installed reader: {command}")
    sub = Subscriber(broker, *watcher)
    reader = subprocess.Popen(command, env={"PATH": os.environ["PATH"], "BAROMETER_MQTT_PASSWORD": "pa ss"},
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        sub.wait_for("online", lambda r, t, m: t == "usb-barometer/availability" and m == "online", timeout=20)
        first = json.loads(sub.wait_for("a state", lambda r, t, m: t == "usb-barometer/state")[2])
        # 103,000 Pa and 23.5 degrees, worked out by hand.
        check(first.get("pressure_hpa") == 1030.0 and first.get("temperature_c") == 23.5
              and first.get("pressure_mmhg") == 772.5 and first.get("device_path") == node, f"the state {first}")
        configs = retained(broker, *watcher, "homeassistant/#", 3)
        check(sorted(configs) == [f"homeassistant/sensor/usb-barometer_{k}/config"
                                  for k in ("altitude", "pressure", "temperature")], f"discovery {sorted(configs)}")
        fields = sorted(json.loads(c)["value_template"] for c in configs.values())
        check(fields == ["{{ value_json.altitude_m }}", "{{ value_json.pressure_hpa }}",
                         "{{ value_json.temperature_c }}"], f"templates {fields}")

        # 99,330 Pa and 18.7 degrees while it stays plugged in.
        device.answer("ok " + report(99330, 187))
        changed = json.loads(sub.wait_for("the changed reading", lambda r, t, m: t == "usb-barometer/state"
                                          and json.loads(m)["pressure_pa"] == 99330)[2])
        check(changed.get("pressure_hpa") == 993.3 and changed.get("temperature_c") == 18.7, f"changed {changed}")

        device.unplug()
        sub.wait_for("offline on unplug", lambda r, t, m: t == "usb-barometer/availability" and m == "offline")
        check(retained(broker, *watcher, "usb-barometer/availability", 1) == {"usb-barometer/availability": "offline"},
              "offline is retained")
        device = Device(uhid, report(99330, 187), settle=False)
        sub.wait_for("online on replug", lambda r, t, m: t == "usb-barometer/availability" and m == "online")
        print("ok: offline on unplug, online on replug")

        reader.send_signal(signal.SIGKILL)
        reader.wait()
        sub.wait_for("the last will", lambda r, t, m: t == "usb-barometer/availability" and m == "offline")
        print("ok: the last will after SIGKILL")
    except AssertionError as e:
        check(False, str(e), reader.stderr.read().decode(errors="replace") if reader.poll() is not None else "")
    finally:
        for process in (reader, device.process):
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)
        sub.stop()
        broker.stop()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
    sys.exit(1 if failures else 0)
