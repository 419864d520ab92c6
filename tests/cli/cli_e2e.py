#!/usr/bin/env python3
"""End-to-end tests of the command-line reader over the simulated devices
(tests/sim/README.md): natively with the LD_PRELOAD hidapi, or the Windows
program under Wine with the hid.dll/setupapi.dll simulators.

    cli_e2e.py SCENARIO --program PROGRAM --sim-library LIB       (Linux)
    cli_e2e.py SCENARIO --program EXE --sim-dlls HID SETUPAPI --prefix DIR   (Windows)
"""
import argparse
import calendar
import json
import math
import os
import random
import re
import resource
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from wine_loader import LOADER, SERVER, loader_for  # noqa: E402
from mqtt_broker import free_port  # noqa: E402

EXIT_READ, EXIT_FAILURE, EXIT_USAGE, EXIT_NO_BAROMETER, EXIT_CANNOT_OPEN, EXIT_READ_FAILED = 0, 1, 2, 3, 4, 5
HEADER = "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c"
ROW = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,-?\d+,-?\d+\.\d,-?\d+\.\d,(-?\d+\.\d|NaN),-?\d+\.\d$")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def report_bytes(pascals, tenths):
    return " ".join(f"{b:02x}" for b in struct.pack("<BhiBB", 0, tenths, pascals, 0, 0))


ALTITUDE_EXPONENT = struct.unpack("<d", struct.pack("<Q", 0x3FC85B8DC55000CA))[0]


def expected_values(pascals, tenths):
    """The window's four texts and the tendency, worked out here from the
    conversion rules, not by the program."""
    mmhg = pascals * 0.0075004
    hpa = pascals / 100.0
    ratio = pascals / 101325.0
    altitude = (1.0 - ratio ** ALTITUDE_EXPONENT) * 44330.0 if ratio >= 0 else float("nan")
    celsius = struct.unpack("<f", struct.pack("<f", tenths / 10.0))[0]

    def text(v):
        if math.isnan(v):
            return "NaN"
        return "0.0" if v == 0 else f"{v:.1f}"

    whole = round(mmhg) % 65536
    tendency = "clear" if whole >= 770 else "partly_cloudy" if whole >= 750 else "cloudy" if whole >= 740 else "rain_likely"
    return [text(v) for v in (mmhg, hpa, altitude, celsius)], tendency


class Devices:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def plug(self, name, pascals=100000, tenths=235, vendor=0x2015, product=0x0802, switches=(), report=None):
        lines = [f"vendor {vendor:04x}", f"product {product:04x}", "version 0100",
                 "report " + (report if report is not None else report_bytes(pascals, tenths))]
        lines += list(switches)
        temporary = os.path.join(self.folder, name + ".tmp")
        with open(temporary, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(temporary, os.path.join(self.folder, name + ".dev"))

    def unplug(self, name):
        os.remove(os.path.join(self.folder, name + ".dev"))

    def clear(self):
        for name in os.listdir(self.folder):
            if name.endswith(".dev"):
                os.remove(os.path.join(self.folder, name))

    def path(self, name, windows):
        full = os.path.join(self.folder, name + ".dev")
        return "Z:" + full.replace("/", "\\") if windows else full


def russian_locale(folder):
    """A ru_RU.UTF-8 locale of our own (LOCPATH), made once: Wine takes its
    code pages from the Unix locale, and a Russian one gives the OEM code
    page 866 that the reader's redirected output is written in. Nothing is
    installed on the machine."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ".lock"), "w") as lock:
        import fcntl
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(folder, "ru_RU.UTF-8", "LC_CTYPE")):
            subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", os.path.join(folder, "ru_RU.UTF-8")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder


class Program:
    """Runs the reader natively or under Wine, over the simulated devices."""

    def __init__(self, args, work):
        self.args = args
        self.windows = args.program.lower().endswith(".exe")
        # What the reader calls itself in its messages.
        self.name = "UsbBarometerCli" if self.windows else "usb-barometer-cli"
        # Under Wine the reader runs as on a Russian Windows: redirected, it
        # writes the OEM code page 866 with CRLF line ends.
        self.encoding = "cp866" if self.windows else "utf-8"
        self.locale = russian_locale(os.path.join(args.work, "locale")) if self.windows else None
        self.devices = Devices(os.path.join(work, "devices"))
        self.work = work
        self.display = None
        self.xvfb = None
        if self.windows and args.scenario == "with_window":
            self.start_display()
        if self.windows:
            self.prepare_wine()

    def start_display(self):
        """An X server for the window under Wine, there before Wine boots."""
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        check(number, "Xvfb did not start")
        self.display = ":" + number

    def wine_locale(self):
        return {"LOCPATH": self.locale, "LC_ALL": "ru_RU.UTF-8"} if self.windows else {}

    def env(self, **extra):
        env = dict(os.environ)
        env["BAROMETER_SIM_DIR"] = self.devices.folder
        env["LC_ALL"] = "C.UTF-8"
        env.update(self.wine_locale())
        if self.display:
            env["DISPLAY"] = self.display
        if self.windows:
            env.update({"WINEPREFIX": self.args.prefix, "WINEDEBUG": "-all",
                        "WINEDLLOVERRIDES": "hid,setupapi=n,b;mscoree,mshtml="})
        else:
            env["LD_PRELOAD"] = self.args.sim_library
        env.update(extra)
        return env

    def prepare_wine(self):
        """Wine's own services load setupapi.dll too and must get Wine's: the
        prefix is booted and its server kept running before the simulators
        are put in place."""
        plain = dict(os.environ, WINEPREFIX=self.args.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                     **self.wine_locale())
        if self.display:
            plain["DISPLAY"] = self.display
        os.makedirs(self.args.prefix, exist_ok=True)
        subprocess.run([SERVER, "-k"], env=plain, stderr=subprocess.DEVNULL)
        subprocess.run([SERVER, "-p"], env=plain, check=True)
        subprocess.run([LOADER, "wineboot"], env=plain, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=180)
        system = os.path.join(self.args.prefix, "drive_c", "windows", self.args.system_folder)
        for dll in self.args.sim_dlls:
            shutil.copy(dll, os.path.join(system, os.path.basename(dll)))

    def finish(self):
        if self.windows:
            subprocess.run([SERVER, "-k"], env=self.env(), stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()

    def command(self, words):
        return ([loader_for(self.args.program), self.args.program] if self.windows else [self.args.program]) + list(words)

    def text(self, data, what="output"):
        """The program's redirected output as text: on Windows every line
        must end in CRLF, which becomes a plain newline here."""
        text = data.decode(self.encoding)
        if self.windows:
            check(re.search(r"(?<!\r)\n", text) is None, f"a line of the {what} ends without CR: {text!r}")
            text = text.replace("\r\n", "\n")
        return text

    def run(self, *words, timeout=60, **env):
        result = subprocess.run(self.command(words), env=self.env(**env), capture_output=True, timeout=timeout)
        return result.returncode, self.text(result.stdout), self.text(result.stderr, "standard error")

    def start(self, *words, **env):
        return subprocess.Popen(self.command(words), env=self.env(**env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def device_path(self, name):
        return self.devices.path(name, self.windows)

    def is_device(self, path, name):
        """Whether path names the simulated device: its file under Wine, on
        Linux a hidraw node of the simulator that leads to the file."""
        if self.windows:
            return path == self.device_path(name)
        return (re.fullmatch(re.escape(os.path.join(self.devices.folder, "nodes")) + r"/hidraw\d+", path) is not None
                and os.path.realpath(path) == os.path.realpath(self.device_path(name)))

    def node_pattern(self):
        """A regular expression for a device path in the output."""
        return r"Z:\\\S+\.dev" if self.windows else re.escape(os.path.join(self.devices.folder, "nodes")) + r"/hidraw\d+"


class Lines:
    """Reads a running program's output line by line, with a deadline."""

    def __init__(self, process, encoding="utf-8"):
        self.process = process
        self.encoding = encoding
        self.buffer = b""
        self.lines = []
        os.set_blocking(process.stdout.fileno(), False)

    def pump(self):
        while True:
            try:
                chunk = os.read(self.process.stdout.fileno(), 65536)
            except BlockingIOError:
                return
            if not chunk:
                return
            self.buffer += chunk
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                self.lines.append(line.decode(self.encoding).removesuffix("\r"))

    def wait_for(self, what, condition, timeout=10.0):
        deadline = time.monotonic() + timeout
        start = len(self.lines)
        while True:
            self.pump()
            for i in range(start, len(self.lines)):
                if condition(self.lines[i]):
                    return i
            start = len(self.lines)
            check(time.monotonic() < deadline, f"timed out waiting for {what}; output so far:\n" + "\n".join(self.lines))
            if self.process.poll() is not None and start == len(self.lines):
                self.pump()
                if start == len(self.lines):
                    raise Failure(f"the program ended ({self.process.returncode}) before {what}:\n" +
                                  "\n".join(self.lines) + self.process.stderr.read().decode(errors="replace"))
            time.sleep(0.02)


def json_lines(lines):
    return [json.loads(line) for line in lines]


# --- scenarios ---------------------------------------------------------------

def scenario_read_table(p):
    """One reading in each situation: exit code, output and JSON."""
    d = p.devices
    cases = [
        # name, devices to plug, expected exit code, pressure and temperature for a reading
        ("nothing plugged in", [], EXIT_NO_BAROMETER, None),
        ("only a mouse", [("10-mouse", dict(vendor=0x046D, product=0xC52B))], EXIT_NO_BAROMETER, None),
        ("vendor and product swapped", [("20-barometer", dict(vendor=0x0802, product=0x2015))], EXIT_NO_BAROMETER, None),
        # Linux takes vendor and product from the enumeration; Windows must read them from the device.
        ("attributes cannot be read", [("20-barometer", dict(switches=["attributes fail"]))],
         EXIT_NO_BAROMETER if p.windows else EXIT_READ, None if p.windows else (100000, 235)),
        ("cannot be opened", [("20-barometer", dict(switches=["open fails"]))],
         EXIT_NO_BAROMETER if p.windows else EXIT_CANNOT_OPEN, None),
        ("feature read fails", [("20-barometer", dict(switches=["feature read fails"]))], EXIT_READ_FAILED, None),
        # Its identity is read without access rights, so a held barometer is present, not absent.
        ("held by another program", [("20-barometer", dict(switches=["held exclusively"]))], EXIT_CANNOT_OPEN, None),
        ("behind a held barometer", [("20-barometer", dict(pascals=99000, switches=["held exclusively"])),
                                     ("30-barometer", dict(pascals=101000))], EXIT_READ, (101000, 235)),
        ("partly cloudy", [("20-barometer", dict(pascals=100000, tenths=235))], EXIT_READ, (100000, 235)),
        ("behind a mouse", [("10-mouse", dict(vendor=0x046D, product=0xC52B)),
                            ("20-barometer", dict(pascals=98000, tenths=-5))], EXIT_READ, (98000, -5)),
        ("clear", [("20-barometer", dict(pascals=103325, tenths=215))], EXIT_READ, (103325, 215)),
        ("cloudy", [("20-barometer", dict(pascals=99330, tenths=187))], EXIT_READ, (99330, 187)),
        ("sea level", [("20-barometer", dict(pascals=101325, tenths=0))], EXIT_READ, (101325, 0)),
        ("negative pressure", [("20-barometer", dict(pascals=-1, tenths=-32768))], EXIT_READ, (-1, -32768)),
        ("greatest pressure", [("20-barometer", dict(pascals=2147483647, tenths=32767))], EXIT_READ,
         (2147483647, 32767)),
        ("two barometers: the first", [("20-barometer", dict(pascals=99000)), ("30-barometer", dict(pascals=101000))],
         EXIT_READ, (99000, 235)),
    ]
    if not p.windows:
        # hidapi counts the report id; fewer than 7 bytes leave the pressure unread.
        cases.append(("short report", [("20-barometer", dict(report="00 eb 00 a0"))], EXIT_READ_FAILED, None))
    failures = []
    for name, plugged, code, reading in cases:
        d.clear()
        for file, settings in plugged:
            d.plug(file, **settings)
        for json_mode in (False, True):
            rc, out, err = p.run(*(["read", "--json"] if json_mode else []))
            where = f"{name} ({'json' if json_mode else 'text'})"
            if rc != code:
                failures.append(f"{where}: exit code {rc}, expected {code}; stderr {err!r}")
                continue
            if reading is None:
                if out != "" or "doctor" not in err and code != EXIT_READ_FAILED or not err.startswith(p.name + ": "):
                    failures.append(f"{where}: stdout {out!r}, stderr {err!r}")
                continue
            texts, tendency = expected_values(*reading)
            if json_mode:
                obj = json.loads(out)
                expected = {"pressure_pa": reading[0],
                            "pressure_mmhg": None if texts[0] == "NaN" else float(texts[0]),
                            "pressure_hpa": float(texts[1]),
                            "altitude_m": None if texts[2] == "NaN" else float(texts[2]),
                            "temperature_c": float(texts[3]), "tendency": tendency}
                barometer = plugged[-1][0] if "behind" in name else plugged[0][0]
                if not p.is_device(obj.get("device_path", ""), barometer):
                    failures.append(f"{where}: device_path {obj.get('device_path')!r} is not {barometer}")
                for key, value in expected.items():
                    if obj.get(key) != value:
                        failures.append(f"{where}: {key} is {obj.get(key)!r}, expected {value!r}")
                # The numbers are the window's texts, digit for digit.
                for key, text in zip(("pressure_mmhg", "pressure_hpa", "altitude_m", "temperature_c"), texts):
                    if text != "NaN" and f'"{key}":{text},' not in out:
                        failures.append(f"{where}: {key} not written as {text}: {out}")
                age = time.time() - time.mktime(time.strptime(obj["time"], "%Y-%m-%dT%H:%M:%SZ")) + time.mktime(
                    time.gmtime(0))
                if not -2 <= age <= 30:
                    failures.append(f"{where}: time {obj['time']} is not now")
                if out.count("\n") != 1 or not out.endswith("}\n"):
                    failures.append(f"{where}: not one object on one line: {out!r}")
            else:
                words = {"clear": "Ясно", "partly_cloudy": "Малооблачно", "cloudy": "Облачно",
                         "rain_likely": "Облачно, возможны осадки"}
                want = (f"Давление: {texts[0]} мм рт. ст.\nДавление: {texts[1]} гПа\n"
                        f"Высота над морем: {texts[2]} метров\nТемпература: {texts[3]} °C\n{words[tendency]}\n")
                if out != want:
                    failures.append(f"{where}: printed\n{out}expected\n{want}")
            if err:
                failures.append(f"{where}: unexpected stderr {err!r}")
    check(not failures, "\n".join(failures))
    if p.windows:
        # The refusal is told with Windows' reason.
        d.clear()
        d.plug("20-barometer", switches=["held exclusively"])
        rc, out, err = p.run("read")
        check(rc == EXIT_CANNOT_OPEN and re.fullmatch(
            rf"{p.name}: the barometer is plugged in, but it does not open for reading and writing: another program "
            rf"holds it exclusively \(.+\); close that program; try: {p.name} doctor\n", err), f"held: {rc} {err!r}")
    # The literal case of the window's own documentation, as a guard on the
    # test's own arithmetic.
    check(expected_values(100000, 235) == (["750.0", "1000.0", "110.9", "23.5"], "partly_cloudy"), "test arithmetic")


def scenario_usage(p):
    """Bad usage: exit code 2, the reason and the usage on stderr, nothing on stdout."""
    cases = [
        ["frobnicate"], ["read", "--log"], ["read", "--serve", "9100"], ["read", "--interval", "1"], ["watch", "--interval", "0"],
        ["watch", "--interval", "abc"], ["watch", "--interval"], ["watch", "--serve", "localhost:http"],
        ["watch", "--serve", "70000"], ["doctor", "--json"], ["read", "--rules-dir", "/tmp"], ["--bogus"],
        ["watch", "--log", ""],
        # Refused as bad values.
        ["read", "--mqtt", "broker"], ["watch", "--mqtt"], ["watch", "--mqtt", "user@"], ["watch", "--mqtt", "broker:0"],
        ["watch", "--mqtt", "broker", "--mqtt-topic", "home/#"], ["watch", "--mqtt-topic", "desk"],
        ["watch", "--mqtt", "broker", "--mqtt-discovery", "/ha"],
    ]
    for words in cases:
        rc, out, err = p.run(*words)
        check(rc == EXIT_USAGE, f"{words}: exit code {rc}, expected {EXIT_USAGE}; stderr {err!r}")
        check(out == "", f"{words}: printed {out!r}")
        check(err.startswith(p.name + ": ") and "usage:" in err, f"{words}: stderr {err!r}")
        # Each platform knows the MQTT options and refuses the bad value.
        if any(w.startswith("--mqtt") for w in words):
            check("unknown option" not in err and "--mqtt" in err.split("\n")[0], f"{words}: stderr {err!r}")
    for words in (["--help"], ["help"], ["read", "--help"], ["watch", "--help"], ["plot", "--help"],
                  ["doctor", "-h"], ["--help", "watch", "--interval", "0"]):
        rc, out, err = p.run(*words)
        check(rc == 0 and "Exit codes" in out and err == "", f"{words}: {rc} {out!r} {err!r}")
    # Options before the command, or between its words, mean the same.
    p.devices.clear()
    for words in (["--json", "read"], ["--json"], ["read", "--json"]):
        rc, out, err = p.run(*words)
        check(rc == EXIT_NO_BAROMETER and "no barometer found" in err, f"{words}: {rc} {err!r}")
    log = os.path.join(p.work, "order.csv")
    with open(log, "w") as f:
        f.write(HEADER + "\n2026-12-21T00:00:00Z,100000,750.0,1000.0,110.9,23.5\n")
    for words in (["plot", log, "--hours", "2"], ["--hours", "2", "plot", log], ["plot", "--hours", "2", log]):
        rc, out, err = p.run(*words)
        check(rc == 0 and "last 2 h" in out, f"{words}: {rc} {err!r}")
    rc, out, err = p.run("--help")
    # MQTT on both.
    check("--mqtt" in out and "--mqtt-cafile FILE" in out and "BAROMETER_MQTT_PASSWORD" in out, f"--help:\n{out}")
    # The help names the program as it is called here, and offers only what
    # this build does: no udev rule on Windows; PNG on both.
    check(f"usage: {p.name} [read]" in out, f"--help does not name {p.name}: {out!r}")
    check("FILE.png" in out, f"--help lacks FILE.png: {out!r}")
    for offer in ("--rules-dir",):
        check((offer in out) != p.windows, f"--help {'offers' if p.windows else 'lacks'} {offer}: {out!r}")
    # Logging from each log-on is a command on Windows, the user unit on Linux.
    check(("autostart on|off" in out) == p.windows, f"--help and autostart: {out!r}")
    rc, out, err = p.run("autostart")
    check(rc == EXIT_USAGE and ("autostart takes on or off" if p.windows else 'unknown command "autostart"') in err,
          f"autostart without on or off: {rc} {err!r}")
    if p.windows:
        for words in (["doctor", "--rules-dir", "C:\\"],):
            rc, out, err = p.run(*words)
            check(rc == EXIT_USAGE and "unknown option" in err, f"{words} on Windows: {rc} {err!r}")


def scenario_watch_replug(p):
    """watch keeps going across unplug and replug, and says so; it ends
    cleanly on SIGTERM and on Ctrl-C."""
    d = p.devices
    # Wine turns SIGINT into the console's Ctrl-C.
    stops = [signal.SIGTERM, signal.SIGINT] if not p.windows else [signal.SIGINT]
    for stop in stops:
        d.clear()
        process = p.start("watch", "--json", "--interval", "0.2")
        try:
            out = Lines(process, p.encoding)
            out.wait_for("the note that no barometer is there", lambda l: json.loads(l).get("event") == "absent")
            d.plug("20-barometer", pascals=100000, tenths=235)
            out.wait_for("a reading", lambda l: json.loads(l).get("pressure_pa") == 100000)
            d.unplug("20-barometer")
            out.wait_for("the unplug", lambda l: json.loads(l).get("event") == "unplugged")
            d.plug("20-barometer", pascals=98000, tenths=-5)
            out.wait_for("the replug", lambda l: json.loads(l).get("event") == "connected")
            out.wait_for("a new reading", lambda l: json.loads(l).get("pressure_pa") == 98000)
            d.plug("20-barometer", pascals=98000, tenths=-5, switches=["feature read fails"])
            out.wait_for("the failed read", lambda l: json.loads(l).get("event") == "read_failed")
            d.plug("20-barometer", pascals=99330, tenths=187)
            out.wait_for("a reading after the failure", lambda l: json.loads(l).get("pressure_pa") == 99330)
            os.kill(process.pid, stop)
            rc = process.wait(timeout=10)
            check(rc == 0, f"exit code {rc} after {stop.name}")
            out.pump()
            events = [o for o in json_lines(out.lines)]
            names = [o.get("event", "reading") for o in events]
            # Readings carry their values; the events come in the order things happened.
            compact = [n for i, n in enumerate(names) if i == 0 or n != names[i - 1]]
            check(compact == ["absent", "connected", "reading", "unplugged", "connected", "reading", "read_failed",
                              "reading"], f"events {compact}")
            texts, tendency = expected_values(98000, -5)
            second = next(o for o in events if o.get("pressure_pa") == 98000)
            check(second["pressure_mmhg"] == float(texts[0]) and second["tendency"] == tendency
                  and second["temperature_c"] == -0.5, f"reading after replug {second}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    # Text lines say the same in words.
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    process = p.start("watch", "--interval", "0.2")
    try:
        out = Lines(process, p.encoding)
        first = out.wait_for("a text line", lambda l: "мм рт. ст." in l)
        check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 750\.0 мм рт\. ст\., 1000\.0 гПа, 110\.9 метров, "
                           r"23\.5 °C, Малооблачно", out.lines[first]), f"line {out.lines[first]!r}")
        d.unplug("20-barometer")
        out.wait_for("the unplug", lambda l: l.endswith(" barometer unplugged"))
        d.plug("20-barometer", pascals=100000, tenths=235)
        out.wait_for("the replug", lambda l: l.endswith(" barometer connected"))
    finally:
        process.kill()
        process.wait()


def scenario_log_kill(p):
    """Killed with SIGKILL at random moments, many times: the file is only
    ever appended to, but for a cut last line, which is dropped before the
    next row and never glued to it; the header is there once, every complete
    line parses, and no row the program had written before it showed it is
    lost."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    log = os.path.join(p.work, "kill.csv")
    rng = random.Random(14)
    fragments = set()
    before = b""
    total_shown = 0
    dropped = 0
    for run in range(60):
        if run % 6 == 5:
            # What a crash of the machine could leave: part of a row, no newline.
            fragment = "2026-12-21T03:0" + str(run)
            with open(log, "ab") as f:
                f.write(fragment.encode())
            fragments.add(fragment)
            before += fragment.encode()
        d.plug("20-barometer", pascals=100000 + run, tenths=235)
        process = p.start("watch", "--json", "--interval", "0.05", "--log", log)
        if p.windows:
            # Wine takes a moment to start the program, seconds for a 32-bit
            # one: the random moment counts from its first write.
            deadline = time.monotonic() + 30
            while (not os.path.exists(log) or os.path.getsize(log) <= len(before)) and time.monotonic() < deadline:
                time.sleep(0.02)
        time.sleep(rng.uniform(0.02, 0.7))
        process.send_signal(signal.SIGKILL)
        process.wait()
        shown = [json.loads(l) for l in process.stdout.read().decode().splitlines() if l.endswith("}")]
        shown = [o for o in shown if "pressure_pa" in o]
        total_shown += len(shown)
        with open(log, "rb") as f:
            after = f.read()
        # The file up to its last line end stays; a cut line after it may go.
        kept = before[:before.rfind(b"\n") + 1]
        if after.startswith(before):
            added = after[len(before):]
            check(before.endswith(b"\n") or not before or not added, f"run {run}: the cut line was kept: {added[:80]!r}")
        else:
            check(after.startswith(kept), f"run {run}: the file was rewritten, not appended to")
            added = after[len(kept):]
            dropped += 1
        text = after.decode()
        lines = text.split("\n")
        complete, last = lines[:-1], lines[-1]
        check(complete and complete[0] == HEADER, f"run {run}: first line {complete[:1]}")
        check(text.count(HEADER) == 1, f"run {run}: the header is there {text.count(HEADER)} times")
        for number, line in enumerate(complete[1:], 2):
            check(ROW.match(line), f"run {run}: line {number} does not parse: {line!r}")
        check(last == "" or ROW.match(last) is None, "")
        # What this run showed is in the file, in the same order.
        new_rows = [r for r in added.decode().split("\n") if ROW.match(r)]
        check(len(new_rows) >= len(shown), f"run {run}: {len(shown)} readings shown, {len(new_rows)} rows written")
        for row, obj in zip(new_rows, shown):
            check(row.split(",")[1] == str(obj["pressure_pa"]) and row.startswith(obj["time"]),
                  f"run {run}: row {row!r} against shown {obj}")
        before = after
    # No fragment is left but perhaps the last line.
    check(not any(f + "\n" in before.decode() for f in fragments), f"a cut line stayed: {before[-300:]!r}")
    check(dropped > 0, f"no cut line was dropped in {len(fragments)} tries")
    check(total_shown > 60, f"only {total_shown} readings in all the runs")
    # A clean stop syncs and closes; the rows are all there.
    process = p.start("watch", "--json", "--interval", "0.05", "--log", log)
    out = Lines(process, p.encoding)
    out.wait_for("a reading", lambda l: "pressure_pa" in l)
    process.send_signal(signal.SIGINT)
    check(process.wait(timeout=10) == 0, "exit code after SIGINT")


def scenario_log_refused(p):
    """A file with another header, or one that cannot be written, is refused
    with a clear error and left as it was; a new file gets the header once."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    foreign = os.path.join(p.work, "foreign.csv")
    content = b"date,value\n2026-12-21,1\n"
    with open(foreign, "wb") as f:
        f.write(content)
    rc, out, err = p.run("watch", "--log", foreign)
    check(rc == EXIT_FAILURE, f"exit code {rc} for a foreign file")
    check("not a log of this program" in err and "date,value" in err, f"stderr {err!r}")
    with open(foreign, "rb") as f:
        check(f.read() == content, "the foreign file was changed")
    folder = os.path.join(p.work, "a-folder.csv")
    os.makedirs(folder, exist_ok=True)
    rc, out, err = p.run("read", "--log", folder)
    check(rc == EXIT_FAILURE and "cannot log to" in err, f"a folder: {rc} {err!r}")
    fresh = os.path.join(p.work, "fresh.csv")
    if os.path.exists(fresh):
        os.remove(fresh)
    process = p.start("watch", "--interval", "0.1", "--log", fresh)
    out = Lines(process, p.encoding)
    out.wait_for("three readings", lambda l: len(out.lines) >= 3 and "мм рт. ст." in l)
    process.send_signal(signal.SIGINT)
    check(process.wait(timeout=10) == 0, "exit code after SIGINT")
    with open(fresh, encoding="utf-8") as f:
        lines = f.read().splitlines()
    check(lines[0] == HEADER and len(lines) >= 4, f"log {lines}")
    for line in lines[1:]:
        check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,100000,750\.0,1000\.0,110\.9,23\.5", line), f"row {line!r}")


def http_get(url, timeout=5):
    try:
        with urllib.request.urlopen(url, timeout=timeout) as response:
            return response.status, response.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def raw_request(port, data, timeout=5):
    """The status line and what came with it."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        answer = b""
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.decode(errors="replace")


def listening_addresses(port):
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                local, state = line.split()[1], line.split()[3]
                address, hex_port = local.split(":")
                if int(hex_port, 16) == port and state == "0A":
                    found.append(address)
    return found


def scenario_serve(p):
    """/metrics in the exposition format, loopback only unless told, 4xx for
    bad requests, and the poll keeps its pace while clients stall."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    port = free_port()
    process = p.start("watch", "--json", "--interval", "0.1", "--serve", str(port))
    try:
        out = Lines(process, p.encoding)
        out.wait_for("a reading", lambda l: "pressure_pa" in l)
        check(listening_addresses(port) == ["0100007F"], f"listening on {listening_addresses(port)}, not 127.0.0.1 only")
        status, body = http_get(f"http://127.0.0.1:{port}/metrics")
        check(status == 200, f"status {status}")
        for name, kind in (("barometer_pressure_pascals", "gauge"), ("barometer_temperature_celsius", "gauge"),
                           ("barometer_altitude_meters", "gauge"), ("barometer_connected", "gauge"),
                           ("barometer_reads_total", "counter"), ("barometer_read_failures_total", "counter")):
            check(re.search(rf"^# HELP {name} \S.*$", body, re.M), f"no HELP for {name}:\n{body}")
            check(f"# TYPE {name} {kind}\n" in body, f"no TYPE {kind} for {name}:\n{body}")
        for sample in ("barometer_pressure_pascals 100000\n", "barometer_temperature_celsius 23.5\n",
                       "barometer_altitude_meters 110.9\n", "barometer_connected 1\n",
                       "barometer_read_failures_total 0\n"):
            check(sample in body, f"no {sample!r} in\n{body}")
        reads = int(re.search(r"^barometer_reads_total (\d+)$", body, re.M)[1])
        check(reads >= 1, f"reads {reads}")
        # Bad requests.
        for garbage in (b"THIS IS NOT HTTP\r\n\r\n", b"\x00\x01\x02\xff\r\n\r\n",
                        b"GET /metrics HTTP/1.1\r\nX: " + b"a" * 10000 + b"\r\n\r\n"):
            check(raw_request(port, garbage).startswith("HTTP/1.1 400"), f"{garbage[:20]!r} not answered with 400")
        check(http_get(f"http://127.0.0.1:{port}/nothing")[0] == 404, "unknown path")
        check(raw_request(port, b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
              .startswith("HTTP/1.1 405"), "POST")
        check(raw_request(port, b"DELETE /metrics HTTP/1.1\r\nHost: x\r\n\r\n").startswith("HTTP/1.1 405"), "DELETE")
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
            head = b""
            while chunk := s.recv(4096):
                head += chunk
        check(head.startswith(b"HTTP/1.1 200") and head.endswith(b"\r\n\r\n")
              and re.search(rb"\r\nContent-Length: [1-9]\d*\r\n", head),
              f"HEAD: {head!r}")
        # Slow clients (connections that send half a request and stall), then
        # a storm of scrapes: the readings keep their pace through both.
        def pace(what, load):
            out.pump()
            start_count = len(out.lines)
            started = time.monotonic()
            load(started + 2.0)
            out.pump()
            elapsed = time.monotonic() - started
            made = len(out.lines) - start_count
            check(made >= elapsed / 0.1 * 0.6, f"only {made} readings in {elapsed:.1f} s {what}")

        def stall(until):
            stalled = []
            for _ in range(40):
                s = socket.create_connection(("127.0.0.1", port), timeout=5)
                s.sendall(b"GET /metr")
                stalled.append(s)
            time.sleep(max(0.0, until - time.monotonic()))
            for s in stalled:
                s.close()

        def storm(until):
            def scrape():
                while time.monotonic() < until:
                    try:
                        raw_request(port, b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                    timeout=3)
                    except OSError:
                        pass
            threads = [threading.Thread(target=scrape) for _ in range(6)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        pace("while clients stall", stall)
        pace("while clients scrape without pause", storm)
        # Unplugged: connected 0, no stale values.
        d.unplug("20-barometer")
        out.wait_for("the unplug", lambda l: "unplugged" in l)
        status, body = http_get(f"http://127.0.0.1:{port}/metrics", timeout=10)
        check("barometer_connected 0\n" in body and "barometer_pressure_pascals 1" not in body, body)
        # Wine turns SIGINT into the console's Ctrl-C.
        process.send_signal(signal.SIGINT if p.windows else signal.SIGTERM)
        check(process.wait(timeout=10) == 0, "exit code after a stop")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    # A second watch on the same port is refused, not served beside the first.
    d.plug("20-barometer", pascals=100000, tenths=235)
    process = p.start("watch", "--interval", "0.1", "--serve", str(port))
    try:
        Lines(process, p.encoding).wait_for("a reading", lambda l: "мм рт. ст." in l)
        rc, out, err = p.run("watch", "--serve", str(port), timeout=20)
        # Windows gives its own words for WSAEADDRINUSE; Wine has none, so the reader names it.
        reason = (r"(Only one usage of each socket address.*|Address already in use \(WSAEADDRINUSE\))"
                  if p.windows else "Address already in use")
        check(rc == EXIT_FAILURE and re.search(rf"cannot listen on 127\.0\.0\.1:{port}: {reason}\n", err),
              f"a second watch: {rc} {err!r}")
    finally:
        process.kill()
        process.wait()
    # Told otherwise, it listens where it is told; a port in use is refused.
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        rc, out, err = p.run("watch", "--serve", f"127.0.0.1:{taken.getsockname()[1]}", timeout=20)
        check(rc == EXIT_FAILURE and "cannot listen" in err, f"port in use: {rc} {err!r}")


def scrape_within(port, seconds, delay=0.0):
    """The time a whole scrape took (its header and Content-Length bytes),
    or a failure when it does not come within the time; its request goes
    out whole, delay seconds after the connect."""
    started = time.monotonic()
    answer = b""

    def complete():
        head, blank, body = answer.partition(b"\r\n\r\n")
        length = re.search(rb"^Content-Length: (\d+)\r$", head, re.M | re.I)
        return blank and length and len(body) >= int(length[1])

    try:
        with socket.create_connection(("127.0.0.1", port), timeout=seconds) as s:
            time.sleep(delay)
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
            while not complete() and time.monotonic() - started < seconds:
                s.settimeout(max(0.01, seconds - (time.monotonic() - started)))
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
    except OSError as e:
        raise Failure(f"a scrape: {e!r} after {time.monotonic() - started:.2f} s, {len(answer)} bytes")
    elapsed = time.monotonic() - started
    text = answer.decode(errors="replace")
    check(elapsed < seconds and text.startswith("HTTP/1.1 200") and "barometer_pressure_pascals 100000\n" in text,
          f"a scrape within {seconds} s: {elapsed:.2f} s, {text[:200]!r}")
    return elapsed


class Drips(threading.Thread):
    """Clients that each send one byte of a request every 2 s, and connect
    again when the server has closed them."""

    def __init__(self, port, count):
        super().__init__(daemon=True)
        self.port, self.count = port, count
        self.done = threading.Event()
        self.connects = 0

    @staticmethod
    def answered(s):
        """Whether the server has answered or closed the connection."""
        try:
            s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)
            return True
        except BlockingIOError:
            return False

    def run(self):
        request = b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
        clients = [[None, 0] for _ in range(self.count)]
        while not self.done.is_set():
            for c in clients:
                try:
                    if c[0] is not None and self.answered(c[0]):
                        c[0].close()
                        c[0] = None
                    if c[0] is None:
                        c[0], c[1] = socket.create_connection(("127.0.0.1", self.port), timeout=1), 0
                        self.connects += 1
                    c[0].send(request[c[1]:c[1] + 1])
                    c[1] = (c[1] + 1) % len(request)
                except OSError:
                    if c[0]:
                        c[0].close()
                    c[0] = None
            self.done.wait(2.0)
        for c in clients:
            if c[0]:
                c[0].close()


def scenario_serve_held(p):
    """Slow and idle clients never hold up a scrape: a header has a second
    to come in, thirty clients that send one header byte every 2 s and then
    500 idle connections leave every scrape answered within about a second,
    and the program's open descriptors stay bounded (Linux: /proc/PID/fd)."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    port = free_port()
    process = p.start("watch", "--interval", "0.1", "--serve", str(port))
    drips = Drips(port, 30)
    idle = []

    def descriptors():
        return None if p.windows else len(os.listdir(f"/proc/{process.pid}/fd"))

    try:
        Lines(process, p.encoding).wait_for("a reading", lambda l: "мм рт. ст." in l)
        scrape_within(port, 1.5)
        at_rest = descriptors()
        # The deadline itself: an honest header in two parts is answered, one
        # still unfinished after a second gets 408, a silent connection is closed.
        with socket.create_connection(("127.0.0.1", port), timeout=3) as s:
            s.sendall(b"GET /metrics HTTP/1.1\r\n")
            time.sleep(0.4)
            s.sendall(b"Host: x\r\n\r\n")
            check(s.recv(4096).startswith(b"HTTP/1.1 200"), "a header in two parts 0.4 s apart")
        for sent, expected in ((b"GET /metrics HTTP/1.1\r\nHost: x\r\n", b"HTTP/1.1 408"), (b"", b"")):
            with socket.create_connection(("127.0.0.1", port), timeout=3) as s:
                s.sendall(sent)
                started = time.monotonic()
                try:
                    answer = s.recv(4096)
                except OSError as e:
                    raise Failure(f"after {sent!r}: {e!r}, not closed within a second")
                check(answer.startswith(expected) and time.monotonic() - started < 2.5,
                      f"after {sent!r}: {answer[:40]!r} in {time.monotonic() - started:.2f} s")

        most = at_rest
        slowest = 0.0

        def scrapes_for(seconds):
            nonlocal most, slowest
            until = time.monotonic() + seconds
            while time.monotonic() < until:
                slowest = max(slowest, scrape_within(port, 1.5))
                if at_rest is not None:
                    most = max(most, descriptors())
                time.sleep(0.25)

        drips.start()
        scrapes_for(5)
        check(drips.connects > 30, f"the drips were never cut off ({drips.connects} connects)")
        for _ in range(500):
            idle.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        scrapes_for(4)
        if at_rest is not None:
            # Room enough for all of them: each holds one descriptor until its second is up, none more.
            check(most - at_rest <= 500 + 30 + 10, f"{most} descriptors under load, {at_rest} at rest")
        drips.done.set()
        drips.join()
        for s in idle:
            s.close()
        time.sleep(1.5)
        if at_rest is not None:
            check(descriptors() <= at_rest + 3, f"{descriptors()} descriptors after the load, {at_rest} before")
        scrape_within(port, 1.5)
        counted = "" if at_rest is None else f"descriptors {at_rest} at rest, {most} at most; "
        print(f"slowest scrape {slowest * 1000:.1f} ms; {counted}the drips connected {drips.connects} times")
        # Wine turns SIGINT into the console's Ctrl-C.
        process.send_signal(signal.SIGINT if p.windows else signal.SIGTERM)
        check(process.wait(timeout=10) == 0, "exit code after a stop")
    finally:
        drips.done.set()
        for s in idle:
            s.close()
        if process.poll() is None:
            process.kill()
            process.wait()


class Flood(threading.Thread):
    """Slow clients, each from a loopback address of its own (127.0.1.1 and
    on), that send a request one byte every 100 ms, so that none is ever
    whole within the server's second, and connect again as soon as the
    server has answered or closed them."""

    def __init__(self, port, count):
        super().__init__(daemon=True)
        self.port, self.count = port, count
        self.done = threading.Event()
        self.connects = 0
        self.open = 0

    def connect(self, i):
        s = socket.socket()
        try:
            s.bind((f"127.0.{1 + i // 250}.{1 + i % 250}", 0))
            s.settimeout(1)
            s.connect(("127.0.0.1", self.port))
            s.setblocking(False)
        except OSError:
            s.close()
            return None
        self.connects += 1
        return s

    def run(self):
        request = b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
        # Each: its socket, the bytes it has sent, when it sent the last.
        clients = [[None, 0, 0.0] for _ in range(self.count)]
        poller = select.poll()
        while not self.done.is_set():
            now = time.monotonic()
            for i, c in enumerate(clients):
                if c[0] is None:
                    c[0], c[1], c[2] = self.connect(i), 0, 0.0
                    if c[0] is not None:
                        poller.register(c[0], select.POLLIN)
                if c[0] is not None and now - c[2] >= 0.1:
                    try:
                        c[0].send(request[c[1] % len(request):][:1])
                        c[1], c[2] = c[1] + 1, now
                    except OSError:
                        pass
            self.open = sum(c[0] is not None for c in clients)
            # Whatever the server says or does, the client goes and comes again.
            for fd, _ in poller.poll(10):
                for c in clients:
                    if c[0] is not None and c[0].fileno() == fd:
                        poller.unregister(fd)
                        c[0].close()
                        c[0] = None
        for c in clients:
            if c[0] is not None:
                c[0].close()


def scenario_serve_flood(p):
    """Scrapes are answered under a flood: 200 reconnecting slow clients
    from 200 addresses leave at least 9 scrapes in 10 answered, each within a
    second, with the program's descriptors and memory bounded. Each scrape
    sends its request 50 ms after its connect, as one from across a network
    would, so that the server has it before its request; once with the
    descriptor limit it was given, once with a limit of 128, well under the
    flood, so that the server must choose whom to close."""
    check(not p.windows, "the flood counts the program's descriptors in /proc")
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)

    def status(pid, field):
        with open(f"/proc/{pid}/status") as f:
            return int(re.search(rf"^{field}:\s+(\d+)", f.read(), re.M)[1])

    for limit in (None, 128):
        port = free_port()

        def limited():
            if limit:
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        process = subprocess.Popen(p.command(["watch", "--interval", "0.1", "--serve", str(port)]), env=p.env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                   preexec_fn=limited)
        flood = Flood(port, 200)
        try:
            Lines(process, p.encoding).wait_for("a reading", lambda l: "мм рт. ст." in l)
            scrape_within(port, 1.0)
            fds_at_rest = len(os.listdir(f"/proc/{process.pid}/fd"))
            rss_at_rest = status(process.pid, "VmRSS")
            where = f"descriptor limit {limit or 'as given'}"
            # Room is made by closing those that have sent the least, not the oldest: a client
            # half through its header, then idle connections that fit, then more than fit. Each
            # wait lets those before it out of their grace, so the choice is the server's rule,
            # not the machine's pace.
            def idle_connections(count, third):
                made = []
                for i in range(count):
                    s = socket.socket()
                    s.bind((f"127.0.{third}.{1 + i}", 0))
                    s.connect(("127.0.0.1", port))
                    made.append(s)
                return made

            with socket.socket() as half:
                half.bind(("127.0.3.1", 0))
                half.settimeout(3)
                half.connect(("127.0.0.1", port))
                half.sendall(b"GET /metrics HTTP/1.1\r\n")
                idle = idle_connections(80, 2)
                time.sleep(0.3)
                idle += idle_connections(40, 4)
                half.sendall(b"Host: x\r\n\r\n")
                try:
                    answer = half.recv(4096)
                except OSError as e:
                    answer = repr(e).encode()
                scrape_within(port, 1.0)
                for s in idle:
                    s.close()
                check(answer.startswith(b"HTTP/1.1 200"), f"{where}: half a header, then idle ones: {answer[:60]!r}")
            flood.start()
            deadline = time.monotonic() + 10
            while flood.open < 200 and time.monotonic() < deadline:
                time.sleep(0.1)
            check(flood.open == 200, f"only {flood.open} of the flood connected")
            time.sleep(1.5)
            connects_before = flood.connects
            answered, times, failures, fds_most, rss_most = 0, [], [], fds_at_rest, rss_at_rest
            for _ in range(10):
                try:
                    times.append(scrape_within(port, 1.0, delay=0.05))
                    answered += 1
                except Failure as e:
                    failures.append(str(e))
                fds_most = max(fds_most, len(os.listdir(f"/proc/{process.pid}/fd")))
                rss_most = max(rss_most, status(process.pid, "VmRSS"))
                time.sleep(0.3)
            # The flood was at work: every slow client was cut off and came again.
            check(flood.connects - connects_before >= 200,
                  f"{where}: the flood connected only {flood.connects - connects_before} times during the scrapes")
            check(answered >= 9, f"{where}: {answered} of 10 scrapes answered within a second:\n" + "\n".join(failures))
            # Under a limit, room is left for the program's own files.
            bound = limit - 16 if limit else fds_at_rest + 200 + 8
            check(fds_most <= bound, f"{where}: {fds_most} descriptors under the flood, {fds_at_rest} at rest")
            check(rss_most - rss_at_rest < 32 * 1024, f"{where}: {rss_most} kB resident under the flood, {rss_at_rest} at rest")
            flood.done.set()
            flood.join()
            time.sleep(2.5)
            check(len(os.listdir(f"/proc/{process.pid}/fd")) <= fds_at_rest + 2, f"{where}: descriptors after the flood")
            print(f"{where}: {answered} of 10 answered, the slowest in {max(times) * 1000:.0f} ms; descriptors "
                  f"{fds_at_rest} at rest, {fds_most} at most; {rss_at_rest} kB resident at rest, {rss_most} kB at "
                  f"most; the flood connected {flood.connects} times")
            process.send_signal(signal.SIGTERM)
            check(process.wait(timeout=10) == 0, "exit code after a stop")
        finally:
            flood.done.set()
            if process.poll() is None:
                process.kill()
                process.wait()


def scenario_serve_limits(p):
    """Under a limit of processes that leaves no room for the endpoint's
    thread, or of descriptors that leaves none for its sockets, watch --serve
    ends with exit 1 and the reason, not an abort. Each limit holds for its
    run alone (prlimit); root is not held to the one of processes, so as root
    that run is made as nobody (setpriv)."""
    check(not p.windows, "a process limit is set with prlimit")
    as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    port = free_port()
    watch = p.command(["watch", "--interval", "0.2", "--serve", str(port)])
    result = subprocess.run(as_nobody + ["prlimit", "--nproc=1", "--"] + watch, env=p.env(), capture_output=True,
                            timeout=30)
    err = result.stderr.decode(errors="replace")
    check(result.returncode == EXIT_FAILURE and re.fullmatch(
        rf"{p.name}: cannot serve on 127\.0\.0\.1:{port}: cannot start its thread: Resource temporarily unavailable\n",
        err), f"under a process limit: exit {result.returncode}, {err!r}")
    # Room for the endpoint's thread but not the page's drawing thread: told as well. (Another
    # test's run as nobody at that moment may take the endpoint's room instead.)
    result = subprocess.run(as_nobody + ["prlimit", "--nproc=2", "--"] + watch, env=p.env(), capture_output=True,
                            timeout=30)
    err = result.stderr.decode(errors="replace")
    check(result.returncode == EXIT_FAILURE and re.fullmatch(
        rf"{p.name}: cannot serve on 127\.0\.0\.1:{port}: cannot start (the page's drawing thread|its thread): "
        r"Resource temporarily unavailable\n", err), f"with room for one thread: exit {result.returncode}, {err!r}")
    # Four descriptors: the loader and the standard three get by, the listener or its waiter does not.
    result = subprocess.run(["prlimit", "--nofile=4", "--"] + watch, env=p.env(), capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=30)
    err = result.stderr.decode(errors="replace")
    check(result.returncode == EXIT_FAILURE and re.fullmatch(
        rf"{p.name}: cannot (listen on|serve on) 127\.0\.0\.1:{port}: (no waiter for its thread: )?Too many open files\n",
        err), f"under a descriptor limit: exit {result.returncode}, {err!r}")
    # The same run without the limit serves: it was the limit that stopped it.
    process = subprocess.Popen(as_nobody + watch, env=p.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + 10
        while not listening_addresses(port):
            check(time.monotonic() < deadline and process.poll() is None, "watch without the limit does not serve")
            time.sleep(0.1)
        check(http_get(f"http://127.0.0.1:{port}/metrics")[0] == 200, "no scrape without the limit")
    finally:
        process.kill()
        process.wait()


VALUE_FAMILIES = ("barometer_pressure_pascals", "barometer_temperature_celsius", "barometer_altitude_meters",
                  "barometer_pressure_sea_level_pascals", "barometer_pressure_change_3h_pascals",
                  "barometer_pressure_tendency_code")


def samples(body):
    """The exposition's samples, name to value text."""
    return dict(line.split(" ", 1) for line in body.splitlines() if line and not line.startswith("#"))


def scenario_serve_failing(p):
    """While every read fails, /metrics serves no value of the last reading,
    only barometer_connected 1, the counters and the time of the last good
    reading; the values come back with the next good read."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    port = free_port()
    started = int(time.time())
    # With --elevation and --log every value family is served while reads succeed.
    log = os.path.join(p.work, "failing.csv")
    if os.path.exists(log):
        os.remove(log)
    process = p.start("watch", "--json", "--interval", "0.1", "--elevation", "100", "--log", log,
                      "--serve", str(port))

    def scrape():
        status, body = http_get(f"http://127.0.0.1:{port}/metrics", timeout=10)
        check(status == 200, f"status {status}")
        return samples(body), body

    def last_reading_time():
        times = [j["time"] for j in json_lines(out.lines) if "pressure_pa" in j]
        return calendar.timegm(time.strptime(times[-1], "%Y-%m-%dT%H:%M:%SZ"))

    try:
        out = Lines(process, p.encoding)
        out.wait_for("a reading", lambda l: "pressure_pa" in l)
        values, body = scrape()
        for name in VALUE_FAMILIES[:4]:
            check(name in values, f"no {name} while reads succeed:\n{body}")
        check(values.get("barometer_pressure_pascals") == "100000", body)

        d.plug("20-barometer", pascals=100000, tenths=235, switches=["feature read fails"])
        out.wait_for("the failing read", lambda l: '"event":"read_failed"' in l)
        # A few more failed reads, so no good one can be in flight.
        time.sleep(0.5)
        out.pump()
        last = last_reading_time()
        first, body = scrape()
        time.sleep(0.5)
        second, body2 = scrape()
        for values, text in ((first, body), (second, body2)):
            for name in VALUE_FAMILIES:
                check(name not in values, f"{name} served while reads fail:\n{text}")
            check(values.get("barometer_connected") == "1", f"not connected while reads fail:\n{text}")
            check(values.get("barometer_last_reading_timestamp_seconds") == str(last),
                  f"last reading at {last}, the endpoint says:\n{text}")
        check(started <= last <= time.time(), f"last reading at {last}, the test began at {started}")
        check(int(second["barometer_read_failures_total"]) > int(first["barometer_read_failures_total"]) > 0
              and int(second["barometer_reads_total"]) > int(first["barometer_reads_total"]),
              f"the counters do not count the failures:\n{body}\n{body2}")

        d.plug("20-barometer", pascals=100500, tenths=235)
        out.wait_for("the next good reading", lambda l: '"pressure_pa":100500' in l)
        values, body = scrape()
        check(values.get("barometer_pressure_pascals") == "100500" and "barometer_temperature_celsius" in values
              and "barometer_pressure_sea_level_pascals" in values, f"no values after a good read:\n{body}")
        check(int(values["barometer_last_reading_timestamp_seconds"]) >= last, body)
        # Wine turns SIGINT into the console's Ctrl-C.
        process.send_signal(signal.SIGINT if p.windows else signal.SIGTERM)
        check(process.wait(timeout=10) == 0, "exit code after a stop")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def scenario_prometheus(p):
    """Debian's Prometheus scrapes the endpoint every second; its HTTP API
    gives the simulated barometer's pressure, then connected 0 on unplug."""
    prometheus = shutil.which("prometheus")
    check(prometheus, "prometheus is not installed (tools/install-deps)")
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=101234, tenths=235)
    port, api = free_port(), free_port()
    config = os.path.join(p.work, "prometheus.yml")
    with open(config, "w") as f:
        f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                "scrape_configs:\n  - job_name: barometer\n    static_configs:\n"
                f"      - targets: ['127.0.0.1:{port}']\n")
    storage = os.path.join(p.work, "prometheus-data")
    shutil.rmtree(storage, ignore_errors=True)
    reader = p.start("watch", "--interval", "0.2", "--serve", f"127.0.0.1:{port}")
    server = subprocess.Popen([prometheus, f"--config.file={config}", f"--storage.tsdb.path={storage}",
                               f"--web.listen-address=127.0.0.1:{api}"],
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(p.work, "prometheus.log"), "w"))

    def query(expression):
        url = f"http://127.0.0.1:{api}/api/v1/query?" + urllib.parse.urlencode({"query": expression})
        try:
            status, body = http_get(url)
        except (urllib.error.URLError, ConnectionError, socket.timeout):
            return None
        if status != 200:
            return None
        result = json.loads(body)["data"]["result"]
        return result[0]["value"][1] if result else None

    def wait_value(expression, want, timeout=60):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = query(expression)
            if last == want:
                return
            time.sleep(0.5)
        raise Failure(f"{expression} is {last!r}, expected {want!r}")

    try:
        wait_value("barometer_pressure_pascals", "101234")
        wait_value("barometer_connected", "1")
        wait_value('up{job="barometer"}', "1")
        d.unplug("20-barometer")
        wait_value("barometer_connected", "0", timeout=30)
        # The pressure is no longer offered once the barometer is gone.
        wait_value("absent(barometer_pressure_pascals)", "1", timeout=30)
        check(float(query("barometer_reads_total")) >= 3, "reads counter")
    finally:
        server.terminate()
        server.wait(timeout=30)
        reader.kill()
        reader.wait()


def run_doctor(p, rules, as_nobody=False):
    words = ["doctor"] if rules is None else ["doctor", "--rules-dir", rules]
    if as_nobody:
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + p.command(words)
        result = subprocess.run(command, env=p.env(), capture_output=True, timeout=60)
        return result.returncode, result.stdout.decode(), result.stderr.decode()
    return p.run(*words)


def scenario_doctor(p):
    """doctor in each situation it tells apart: what it shows, its last line
    and its exit code."""
    d = p.devices
    # Run as nobody, the Linux simulator must still keep its node links there.
    os.chmod(p.work, 0o755)
    os.makedirs(os.path.join(d.folder, "nodes"), exist_ok=True)
    os.chmod(d.folder, 0o777)
    os.chmod(os.path.join(d.folder, "nodes"), 0o777)
    rules = os.path.join(p.work, "rules")
    no_rules = os.path.join(p.work, "no-rules")
    for folder in (rules, no_rules):
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
    with open(os.path.join(rules, "70-usb-barometer.rules"), "w") as f:
        f.write("# test\n")
    root = os.geteuid() == 0

    def last_line(out):
        return out.rstrip("\n").split("\n")[-1]

    # No device.
    d.clear()
    d.plug("10-mouse", vendor=0x046D, product=0xC52B)
    rc, out, err = run_doctor(p, None if p.windows else rules)
    check(rc == EXIT_NO_BAROMETER, f"no device: exit {rc}\n{out}{err}")
    listed = re.search(rf"^   ({p.node_pattern()})  vendor 046d product c52b$", out, re.M)
    check(listed and p.is_device(listed[1], "10-mouse"), f"the mouse is not listed:\n{out}")
    check(last_line(out).startswith("To fix first: plug the barometer in"), f"no device:\n{out}")

    if p.windows:
        # A barometer Windows will not open even to read its identifiers.
        d.plug("20-barometer", switches=["open fails"])
        rc, out, err = run_doctor(p, None)
        check(rc == EXIT_NO_BAROMETER and "  (identifiers cannot be read)" in out and "not among them" in out,
              f"unopenable device: exit {rc}\n{out}")
        # One another program holds: its identifiers still read, it is found, and Windows' reason is told.
        d.clear()
        d.plug("20-barometer", switches=["held exclusively"])
        rc, out, err = run_doctor(p, None)
        found = re.search(rf"^   ({p.node_pattern()})  vendor 2015 product 0802  <- the barometer$", out, re.M)
        check(rc == EXIT_CANNOT_OPEN and found and p.is_device(found[1], "20-barometer") and
              "it does not open" in out and "another program holds it exclusively" in out and
              last_line(out).startswith("To fix first: the barometer does not open for reading and writing"),
              f"held device: exit {rc}\n{out}")
    else:
        # A device without permission, with and without the rule.
        d.plug("20-barometer", switches=["open fails"])
        # The simulator must still read the file: readable, not writable.
        os.chmod(p.device_path("20-barometer"), 0o644)
        for folder, fix in ((rules, "the rule is installed but this user has no access to NODE"),
                            (no_rules, "install the udev rule")):
            rc, out, err = run_doctor(p, folder, as_nobody=root)
            where = "no permission" if folder == rules else "no rule"
            check(rc == EXIT_CANNOT_OPEN, f"{where}: exit {rc}\n{out}{err}")
            found = re.search(rf"^   found at ({p.node_pattern()})$", out, re.M)
            check(found and p.is_device(found[1], "20-barometer"), f"{where}: node not found:\n{out}")
            node = found[1]
            fix = fix.replace("NODE", node)
            check(f"{node}  vendor 2015 product 0802  <- the barometer" in out, f"{where}:\n{out}")
            check("mode -rw-r--r-- (0644)" in out and "ACL: none" in out, f"{where}: node not described:\n{out}")
            check(f"cannot read and write {node}: Permission denied" in out, f"{where}:\n{out}")
            check(fix in out.split("To fix first: ")[-1], f"{where}: last part\n{out}")
            if folder == rules:
                check(f"installed in {rules}" in out and f"sudo setfacl -m u:nobody:rw {node}" in out, out)
            else:
                check(f"not installed (looked in {no_rules})" in out, out)
                check("sudo tee /etc/udev/rules.d/70-usb-barometer.rules" in out and
                      "sudo udevadm trigger --action=add --subsystem-match=hidraw" in out, out)
        # The ACL is shown when there is one (setfacl: tools/install-deps).
        subprocess.run(["setfacl", "-m", "u:nobody:rw", node], check=True)
        rc, out, err = run_doctor(p, rules)
        check("ACL: user:nobody:rw-" in out, f"ACL not shown:\n{out}")

    # Feature read fails.
    d.clear()
    d.plug("20-barometer", switches=["feature read fails"])
    rc, out, err = run_doctor(p, None if p.windows else rules)
    check(rc == EXIT_READ_FAILED and last_line(out).startswith("To fix first: the barometer does not answer"),
          f"read fails: exit {rc}\n{out}")

    # All well.
    d.clear()
    d.plug("10-mouse", vendor=0x046D, product=0xC52B)
    d.plug("20-barometer", pascals=100000, tenths=235)
    rc, out, err = run_doctor(p, None if p.windows else rules)
    check(rc == 0, f"all well: exit {rc}\n{out}{err}")
    found = re.search(rf"^   found at ({p.node_pattern()})$", out, re.M)
    check(found and p.is_device(found[1], "20-barometer"), f"all well: node not found:\n{out}")
    node = found[1]
    check(last_line(out) == f"OK: the barometer at {node} reads 1000.0 hPa", f"all well:\n{out}")
    if p.windows:
        check("hid.dll: loaded from C:\\windows\\system32\\hid.dll" in out and "all 16 entry points bound" in out, out)
    else:
        check(f"installed in {rules}" in out and f"can read and write {node}" in out, out)
    print(out)


def with_window_win(p):
    """Under Wine: the simulator numbers each process's feature reads from 1
    in one log, so the window's reads go on counting past what it had done
    when the reader came, while the reader's start again at 1."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    log = os.path.join(d.folder, "sim.log")

    def reads():
        try:
            with open(log) as f:
                return [int(m[1]) for m in re.finditer(r"^feature (\d+) ok", f.read(), re.M)]
        except FileNotFoundError:
            return []

    window = subprocess.Popen([loader_for(p.args.window), p.args.window], env=p.env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    reader = None
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and len(reads()) < 8:
            check(window.poll() is None, f"the window ended with {window.returncode}")
            time.sleep(0.2)
        before = reads()
        check(len(before) >= 8, f"the window read the barometer {len(before)} times")
        reader = p.start("watch", "--json", "--interval", "1")
        out = Lines(reader, p.encoding)
        out.wait_for("three readings", lambda l: sum("pressure_pa" in x for x in out.lines) >= 3, timeout=30)
        time.sleep(2.5)
        after = reads()[len(before):]
        window_reads = [n for n in after if n > max(before)]
        reader_reads = [n for n in after if n <= 10]
        check(len(window_reads) >= 2, f"the window stopped reading while the reader held the barometer: {after}")
        check(len(reader_reads) >= 3, f"the reader's reads are not in the log: {after}")
        check(window.poll() is None, "the window ended")
    finally:
        for process in (reader, window):
            if process and process.poll() is None:
                process.kill()
                process.wait()


def scenario_with_window(p):
    """The window and the reader hold the barometer open at the same time,
    each reading it (Linux: under a private X server)."""
    if p.windows:
        with_window_win(p)
        return
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    window_trace = os.path.join(p.work, "window.trace")
    reader_trace = os.path.join(p.work, "reader.trace")
    for trace in (window_trace, reader_trace):
        if os.path.exists(trace):
            os.remove(trace)
    window = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 640x480x24", p.args.window],
                              env=p.env(BAROMETER_SIM_TRACE=window_trace), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    reader = None
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (os.path.exists(window_trace) and
                                                   "hid_get_feature_report" in open(window_trace).read()):
            time.sleep(0.2)
        check(os.path.exists(window_trace), "the window never read the barometer")
        reader = p.start("watch", "--json", "--interval", "0.2", BAROMETER_SIM_TRACE=reader_trace)
        out = Lines(reader, p.encoding)
        out.wait_for("five readings", lambda l: sum("pressure_pa" in x for x in out.lines) >= 5)

        def reads(trace):
            with open(trace) as f:
                return [l for l in f.read().splitlines() if l == "hid_get_feature_report 20-barometer.dev"]

        def opens_held(trace):
            held = 0
            with open(trace) as f:
                for line in f.read().splitlines():
                    # Opened through its hidraw node; only the barometer is ever opened.
                    if line.startswith("hid_open_path "):
                        held += 1
                    elif line.startswith("hid_close "):
                        held -= 1
            return held

        before = len(reads(window_trace))
        time.sleep(2.5)
        check(len(reads(window_trace)) > before, "the window stopped reading while the reader held the barometer")
        check(opens_held(window_trace) >= 1 and opens_held(reader_trace) >= 1,
              "both do not hold the barometer open at once")
        check(all(json.loads(l).get("pressure_pa", 100000) == 100000 for l in out.lines), "reader's values")
    finally:
        for process in (reader, window):
            if process and process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=10)


def scenario_log_tendency(p):
    """read and watch with --log give the change over the last 3 hours, once
    the log reaches back that far, and append the reading to it."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100200, tenths=235)
    header = "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n"

    def iso(t):
        return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))

    def write_log(path, rows):
        with open(path, "w") as f:
            f.write(header)
            for t, pa in rows:
                f.write(f"{iso(t)},{pa},{pa * 0.0075004:.1f},{pa / 100:.1f},0.0,23.5\n")

    now = int(time.time())
    # Four hours a minute apart: 1000.0 hPa until 3 hours ago, then 1002.0.
    long_log = os.path.join(p.work, "long.csv")
    write_log(long_log, [(t, 100000 if t <= now - 3 * 3600 else 100200) for t in range(now - 4 * 3600, now, 60)])
    # One hour only: no 3-hour change yet.
    short_log = os.path.join(p.work, "short.csv")
    write_log(short_log, [(t, 100000) for t in range(now - 3600, now, 60)])

    code, out, err = p.run("read", "--json", "--log", long_log)
    check(code == EXIT_READ, f"read --log: exit {code}, {err}")
    o = json.loads(out)
    # Up by 2.0 just after 3 hours ago, flat since: rising, then steady (1).
    check(o.get("tendency_3h_hpa") == 2.0 and o.get("tendency_3h") == "rising" and o.get("tendency_3h_code") == 1,
          f"rising log: {o}")
    check("pressure_sea_level_hpa" not in o, f"no sea level without an elevation: {o}")
    with open(long_log) as f:
        rows = f.read().splitlines()
    check(rows[0] == header.strip() and rows[-1].split(",")[1] == "100200" and len(rows) == 4 * 60 + 2,
          f"the reading is appended once: {rows[-2:]}, {len(rows)} lines")

    code, out, err = p.run("read", "--log", long_log)
    check(code == EXIT_READ and "3 h: +2.0 hPa, rising (1)\n" in out, f"text form: {out!r} {err!r}")
    check(err == "", f"a log without skipped rows says nothing: {err!r}")

    # The same four hours as LibreOffice saves them on Windows (whole numbers
    # without ".0", CRLF), with two junk lines, then cut by a crash inside a
    # row that, taken, would be 10 hPa down: the same change, the skipped
    # rows told once, and the reading on a line of its own.
    saved_log = os.path.join(p.work, "saved.csv")
    cut = f"{iso(now - 30)},99200,744.0,992.0,0.0,2"
    with open(saved_log, "w", newline="") as f:
        f.write(header.replace("\n", "\r\n") + "hello,,,,,\r\n")
        for t in range(now - 4 * 3600, now, 60):
            pa = 100000 if t <= now - 3 * 3600 else 100200
            f.write(f"{iso(t)},{pa},{round(pa * 0.0075004, 1):g},{pa // 100},0,23\r\n")
            if t == now - 2 * 3600:
                f.write(",,,,,\r\n")
    junk_line = 2
    for json_form in (True, False):
        with open(saved_log, "ab") as f:
            f.write(cut.encode())
        with open(saved_log, "rb") as f:
            content = f.read()
        code, out, err = p.run("read", *(["--json"] if json_form else []), "--log", saved_log)
        told = [line for line in err.splitlines() if "skipped" in line]
        check(code == EXIT_READ and told == [f"{p.name}: skipped 2 rows of {saved_log} that are not log rows (the first "
                                            f"on line {junk_line})"], f"spreadsheet's log: {err!r}")
        check(f"{p.name}: dropped the unfinished last line of {saved_log} before the reading" in err.splitlines(),
              f"the cut line dropped: {err!r}")
        if json_form:
            o = json.loads(out)
            check(o.get("tendency_3h_hpa") == 2.0 and o.get("tendency_3h_code") == 1
                  and o.get("log_skipped") == {"rows": 2, "not_log_rows": 2, "first_line": junk_line, "out_of_order": 0,
                                               "future": 0, "cut_short": 0}, f"spreadsheet's log: {o}")
        else:
            check("3 h: +2.0 hPa, rising (1)\n" in out, f"spreadsheet's log, text: {out!r}")
        with open(saved_log, "rb") as f:
            after = f.read()
        kept = content if content.endswith(b"\n") else content[:content.rfind(b"\n") + 1]
        check(after.startswith(kept) and re.fullmatch(rb"\d{4}-\d\d-\d\dT[\d:]+Z,100200,[^\n]+\n", after[len(kept):]),
              f"the reading after the cut line: {after[len(kept) - 60:]!r}")
    code, out, err = p.run("read", "--json", "--log", long_log)
    check(code == EXIT_READ and err == "" and "log_skipped" not in json.loads(out), f"no skipped rows: {out} {err!r}")

    # At 300 m the reading is reduced to sea level by the inverse of the
    # window's altitude formula, and the picture is chosen from that.
    sea = 100200 / (1 - 300 / 44330) ** (1 / 0.190294)
    code, out, err = p.run("read", "--json", "--elevation", "300")
    o = json.loads(out)
    check(code == EXIT_READ and o.get("pressure_hpa") == 1002.0
          and o.get("pressure_sea_level_hpa") == round(sea / 100, 1)
          and o.get("pressure_sea_level_mmhg") == round(sea * 0.0075004, 1)
          and o.get("tendency") == "clear", f"sea level: {o} (expected {sea:.1f} Pa)")
    code, out, err = p.run("read", "--elevation", "300")
    check(code == EXIT_READ and f"Sea level (300 m): {sea * 0.0075004:.1f} мм рт. ст., {sea / 100:.1f} гПа\nЯсно\n" in out,
          f"sea level, text: {out!r}")
    for bad in ("9000.1", "-501", "high"):
        code, out, err = p.run("read", "--elevation", bad)
        check(code == EXIT_USAGE and "--elevation" in err, f"--elevation {bad}: exit {code}, {err!r}")

    code, out, err = p.run("read", "--json", "--log", short_log)
    o = json.loads(out)
    check(code == EXIT_READ and "tendency_3h_hpa" in o and o["tendency_3h_hpa"] is None and o["tendency_3h"] is None
          and o["tendency_3h_code"] is None, f"short log: {o}")
    code, out, err = p.run("read", "--log", short_log)
    check("3 h: not enough history" in out, f"short log, text: {out!r}")

    # Without a log there is no such field at all.
    code, out, err = p.run("read", "--json")
    check(code == EXIT_READ and "tendency_3h_hpa" not in json.loads(out), f"no log: {out}")

    # watch gives it on every line.
    process = p.start("watch", "--json", "--interval", "0.2", "--log", long_log)
    time.sleep(3 if p.windows else 1.5)
    process.send_signal(signal.SIGTERM)
    out = process.communicate(timeout=30)[0].decode()
    lines = [json.loads(l) for l in out.splitlines() if "pressure_pa" in l]
    check(lines and all(l.get("tendency_3h") == "rising" for l in lines), f"watch: {out!r}")

    # A log that stopped 11 minutes ago: watch reads it once at its start and
    # adds its own readings, so "now" is its reading and the change is known.
    stale_log = os.path.join(p.work, "stale.csv")
    write_log(stale_log, [(t, 100000 if t <= now - 3 * 3600 else 100200)
                          for t in range(now - 4 * 3600, now - 660, 60)])
    process = p.start("watch", "--json", "--interval", "0.2", "--log", stale_log)
    time.sleep(3 if p.windows else 1.5)
    process.send_signal(signal.SIGTERM)
    out = process.communicate(timeout=30)[0].decode()
    lines = [json.loads(l) for l in out.splitlines() if "pressure_pa" in l]
    check(len(lines) >= 2 and all(l.get("tendency_3h_hpa") == 2.0 and l.get("tendency_3h_code") == 1 for l in lines),
          f"watch over a log that stopped a while ago: {out!r}")

    if not p.windows:
        # The endpoint carries the sea-level pressure and the tendency while they are known.
        port = free_port()
        process = p.start("watch", "--json", "--interval", "0.2", "--log", long_log, "--elevation", "300",
                          "--serve", str(port))
        try:
            Lines(process, p.encoding).wait_for("a reading", lambda l: "pressure_pa" in l)
            body = http_get(f"http://127.0.0.1:{port}/metrics")[1]
            got = re.search(r"^barometer_pressure_sea_level_pascals (\S+)$", body, re.M)
            check(got and abs(float(got[1]) - sea) < 0.06, f"sea level in\n{body}")
            for sample in ("barometer_pressure_change_3h_pascals 200.0\n", "barometer_pressure_tendency_code 1\n",
                           "# TYPE barometer_pressure_tendency_code gauge\n"):
                check(sample in body, f"no {sample!r} in\n{body}")
        finally:
            process.send_signal(signal.SIGTERM)
            process.communicate(timeout=30)
        # Without the log and the elevation, the families are there but empty.
        port = free_port()
        process = p.start("watch", "--json", "--interval", "0.2", "--serve", str(port))
        try:
            Lines(process, p.encoding).wait_for("a reading", lambda l: "pressure_pa" in l)
            body = http_get(f"http://127.0.0.1:{port}/metrics")[1]
            for name in ("barometer_pressure_sea_level_pascals", "barometer_pressure_change_3h_pascals",
                         "barometer_pressure_tendency_code"):
                check(f"# TYPE {name} gauge\n" in body and not re.search(rf"^{name} ", body, re.M),
                      f"{name} without a value:\n{body}")
        finally:
            process.send_signal(signal.SIGTERM)
            process.communicate(timeout=30)


def scenario_plot(p):
    """plot draws the made-up three-day log with its gap; bad input is told."""
    log = os.path.join(p.work, "three-days.csv")
    generator = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "make-barometer-log")
    # Ending an hour ago, whatever the clock says: later rows would be in the future.
    end_time = (int(time.time()) - 3600) // 3600 * 3600
    subprocess.run([sys.executable, generator, log, "--interval", "10", "--end",
                    time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(end_time))], check=True)
    svg = os.path.join(p.work, "plot.svg")
    if os.path.exists(svg):
        os.remove(svg)
    rc, out, err = p.run("plot", log, "-o", svg, TZ="UTC0")
    check(rc == EXIT_READ and out == "" and err == "", f"plot: {rc} {out!r} {err!r}")
    with open(svg, encoding="utf-8") as f:
        picture = f.read()
    # The two-hour gap splits the line in two.
    check(picture.count('<path class="pressure"') == 2, "the gap is not a gap")
    # The caption against the log itself: extremes, and the means of the
    # minute up to the end, to 1.5 hours and to 3 hours before it.
    with open(log) as f:
        rows = [(calendar.timegm(time.strptime(line[:20], "%Y-%m-%dT%H:%M:%SZ")), int(line.split(",")[1]))
                for line in f.read().splitlines()[1:]]
    end = rows[-1][0]

    def minute_mean(at):
        got = [pa for t, pa in rows if at - 60 < t <= at]
        return sum(got) / len(got)

    def tenths(pa):  # to 0.1 hPa, halves away from zero
        return int(math.copysign(math.floor(abs(pa) / 10 + 0.5), pa))

    early, middle, late = minute_mean(end - 10800), minute_mean(end - 5400), minute_mean(end)
    n, a, b = tenths(late - early), tenths(middle - early), tenths(late - middle)
    # WMO code table 0200 from the halves, as the manual page gives it.
    if n > 0:
        code = 0 if a > 0 > b else 1 if a > 0 and b == 0 else 3 if a <= 0 < b else \
            (3 if b >= a + 2 else 1 if b + 2 <= a else 2) if a > 0 and b > 0 else 2
    elif n < 0:
        code = 5 if a < 0 < b else 6 if a < 0 and b == 0 else 8 if a >= 0 > b else \
            (8 if -b >= -a + 2 else 6 if -b + 2 <= -a else 7) if a < 0 and b < 0 else 7
    else:
        code = 0 if a > 0 > b else 5 if a < 0 < b else 4
    size = abs(n)
    pace = "" if size == 0 else " slowly" if size <= 15 else "" if size <= 35 else " quickly" if size <= 60 else \
        " very rapidly"
    word = "now falling" if a > 0 > b else "now rising" if a < 0 < b else "steady" if n == 0 else \
        ("rising" if n > 0 else "falling") + pace
    low, high = min(pa for _, pa in rows), max(pa for _, pa in rows)
    shown = f"{'-' if n < 0 else '+' if n > 0 else ''}{size // 10}.{size % 10}"
    caption = f"3-hour change {shown} hPa, {word} ({code})   \u00b7   min {low / 100:.1f} hPa, max {high / 100:.1f} hPa"
    caption_three_days = caption
    check(caption in picture,
          f"caption {caption!r}, drawn " + "".join(re.findall(r'class="caption-change"[^>]*>([^<]*)<', picture)))
    last = "to " + time.strftime("%a %d %b %H:%M", time.gmtime(end_time)) + " (UTC0, UTC+00:00)"
    check(last in picture, f"the last reading's local time and its zone: {last}")

    # With an elevation the pressure is drawn at sea level and the axis says so.
    rc, out, err = p.run("plot", log, "--elevation", "150", TZ="UTC0")
    factor = 1 / (1 - 150 / 44330) ** (1 / 0.190294)
    check(rc == EXIT_READ and ">hPa at sea level (from 150 m)<" in out
          and f">{rows[-1][1] * factor / 100:.1f} hPa   {rows[-1][1] * factor * 0.0075004:.1f} mmHg" in out
          and f"max {high * factor / 100:.1f} hPa<" in out, f"plot --elevation: {rc} {err!r}")
    rc, out, err = p.run("plot", log, "--elevation", "9001")
    check(rc == EXIT_USAGE and "--elevation takes" in err, f"plot --elevation 9001: {rc} {err!r}")
    # A zone the C library cannot read is said, not silently drawn as UTC.
    rc, out, err = p.run("plot", log, "--hours", "1", TZ="Nowhere/Atlantis")
    check(rc == EXIT_READ and 'TZ="Nowhere/Atlantis" names no time zone known here' in err, f"bad TZ: {rc} {err!r}")

    rc, out, err = p.run("plot", log, "--hours", "24", TZ="UTC0")
    check(rc == EXIT_READ and out.startswith("<?xml") and out.rstrip().endswith("</svg>"), f"to stdout: {rc} {err!r}")
    # The PNG, cairo's on Linux and WIC's on Windows, has the SVG's layout.
    png = os.path.join(p.work, "plot.png")
    rc, out, err = p.run("plot", log, "-o", png, TZ="UTC0")
    check(rc == EXIT_READ and err == "", f"PNG: {rc} {err!r}")
    rc, out, err = p.run("plot", log, "-o", svg, TZ="UTC0")
    with open(svg, encoding="utf-8") as f:
        check_png_layout(png, f.read())

    # Local time from a zone name, with each year's rules: Sydney left summer
    # time on 25 March in 2007 and on 6 April in 2026. Under Wine the zone
    # named in TZ is also Windows' own, which the reader takes: the C runtime
    # cannot read such a name and would give UTC.
    moments = [("2007-03-30T12:00:00Z", "to Fri 30 Mar 22:00"), ("2026-03-30T12:00:00Z", "to Mon 30 Mar 23:00")]
    for moment, caption in moments:
        dated = os.path.join(p.work, "dated.csv")
        with open(dated, "w", newline="\n") as f:
            f.write(HEADER + "\n" + moment + ",100000,750.0,1000.0,110.9,23.5\n")
        rc, out, err = p.run("plot", dated, "--hours", "1", "-o", svg, TZ="Australia/Sydney")
        with open(svg, encoding="utf-8") as f:
            check(rc == EXIT_READ and caption in f.read(), f"Sydney at {moment}: {rc} {err!r}, expected {caption}")
        # A Windows program reads TZ only as, say, AEST-10: it says where its times come from.
        check(("Windows' own time zone" in err) == p.windows, f"Sydney at {moment}: {err!r}")
    # The three days' last reading in Moscow's time, as Python's own zone data tells it.
    import datetime
    import zoneinfo
    with open(log) as f:
        last = f.read().splitlines()[-1][:20]
    moscow = datetime.datetime.strptime(last, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    caption = moscow.astimezone(zoneinfo.ZoneInfo("Europe/Moscow")).strftime("to %a %d %b %H:%M")
    rc, out, err = p.run("plot", log, "-o", svg, TZ="Europe/Moscow")
    with open(svg, encoding="utf-8") as f:
        check(rc == EXIT_READ and caption in f.read(), f"Moscow: {rc} {err!r}, expected {caption}")

    garbage = os.path.join(p.work, "garbage.csv")
    with open(log) as f, open(garbage, "w", newline="\n") as g:
        g.write(f.read() + "not a row\n2026-12-21T12:00:05Z,1000")
    cases = [
        (["plot"], EXIT_USAGE, "which log?"),
        (["plot", os.path.join(p.work, "absent.csv")], EXIT_FAILURE, "cannot open"),
        (["plot", generator], EXIT_FAILURE, "is not a barometer log"),
        (["plot", log, "--hours", "0"], EXIT_USAGE, "--hours takes"),
        (["plot", log, "-o", os.path.join(p.work, "plot.gif")], EXIT_USAGE, ".svg or .png"),
    ]
    for words, code, message in cases:
        rc, out, err = p.run(*words)
        check(rc == code and message in err and err.startswith(p.name + " plot: "), f"{words}: {rc} {err!r}")
    # What was skipped, in one line; nothing else is said.
    junk_line = len(rows) + 2
    rc, out, err = p.run("plot", garbage, "-o", svg, TZ="UTC0")
    check(rc == EXIT_READ and err == f"{p.name} plot: skipped 2 rows of {garbage}: 1 that is not a log row (on line "
          f"{junk_line}) and 1 cut short at the end of the file\n", f"plot of a log with junk: {rc} {err!r}")
    # The three days as a spreadsheet saves them on Windows draw the same caption, without a word.
    saved = os.path.join(p.work, "three-days-saved.csv")
    with open(log) as f, open(saved, "w", newline="") as g:
        for line in f.read().splitlines():
            g.write(",".join(re.sub(r"^(-?\d+)\.0$", r"\1", field) for field in line.split(",")) + "\r\n")
    with open(saved) as f:
        check(re.search(r",\d+\.0\b", f.read()) is None, "the saved log still has whole numbers with .0")
    rc, out, err = p.run("plot", saved, "-o", svg, TZ="UTC0")
    with open(svg, encoding="utf-8") as f:
        check(rc == EXIT_READ and err == "" and caption_three_days in f.read(), f"the saved log: {rc} {err!r}")


def on_console(p, words, keys=None, timeout=60):
    """Runs a Windows command on a console of its own, as in a window of
    cmd: Wine makes the console from a pseudo-terminal, whose output comes
    back as UTF-8. keys, when given, is typed once the output shows wait_for.
    The exit code and what the console showed, without terminal controls."""
    import pty
    import select
    loader = loader_for(words[0]) if words[0].lower().endswith(".exe") else LOADER
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(loader, [loader] + list(words), p.env())
    shown, typed, status = b"", keys is None, None
    deadline = time.monotonic() + timeout
    while status is None:
        check(time.monotonic() < deadline, f"{words} did not end; the console shows {shown!r}")
        if select.select([fd], [], [], 0.1)[0]:
            try:
                shown += os.read(fd, 65536)
            except OSError:
                pass
        if not typed and keys[0].encode() in shown:
            time.sleep(0.3)
            os.write(fd, keys[1].encode())
            typed = True
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(code)
    os.close(fd)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "", shown.decode("utf-8", errors="replace"))
    return status, text.replace("\r", "")


def scenario_console(p):
    """Windows: output redirected from a console is in its code page with CRLF
    (866, or UTF-8 after chcp 65001 or where it has no Cyrillic), so type and more read it; the
    console itself gets the texts as they are; JSON is ASCII; started alone on
    its console, as from Explorer, the reader shows its help and waits for a key."""
    check(p.windows, "the console scenario is for Windows")
    p.devices.clear()
    p.devices.plug("20-barometer", pascals=100000, tenths=235)
    exe = "Z:" + os.path.abspath(p.args.program).replace("/", "\\")
    rows = ("Давление: 750.0 мм рт. ст.\r\nДавление: 1000.0 гПа\r\nВысота над морем: 110.9 метров\r\n"
            "Температура: 23.5 °C\r\nМалооблачно\r\n")
    out = os.path.join(p.work, "out.txt")
    where = "Z:" + out.replace("/", "\\")
    # 437 and 850 have no Cyrillic: there the file is UTF-8, not question marks.
    for page, encoding in (("866", "cp866"), ("65001", "utf-8"), ("437", "utf-8"), ("850", "utf-8")):
        if os.path.exists(out):
            os.remove(out)
        code, shown = on_console(p, ["cmd", "/c", f"chcp {page} >nul & {exe} read > {where} & type {where}"])
        with open(out, "rb") as f:
            data = f.read()
        check(code == 0 and data == rows.encode(encoding),
              f"chcp {page}: exit {code}, the file holds {data!r}, expected {rows.encode(encoding)!r}")
        if encoding != "utf-8" or page == "65001":
            check("Высота над морем: 110.9 метров" in shown, f"chcp {page}: type shows {shown!r}")
    # Piped into more, which reads the pipe in the console's code page. (Wine's
    # find and findstr find nothing in any input, "echo hi | find "hi"" included.)
    code, shown = on_console(p, ["cmd", "/c", f"chcp 866 >nul & {exe} read | more"])
    check(code == 0 and rows.replace("\r", "") in shown, f"| more shows {shown!r}")
    # To the console itself: the wide texts, whatever its code page.
    code, shown = on_console(p, ["cmd", "/c", f"chcp 437 >nul & {exe} read"])
    check(code == 0 and "Температура: 23.5 °C" in shown, f"on the console: {code} {shown!r}")
    # JSON is the same bytes in every code page: ASCII.
    for page in ("866", "65001"):
        code, shown = on_console(p, ["cmd", "/c", f"chcp {page} >nul & {exe} read --json > {where}"])
        with open(out, "rb") as f:
            data = f.read()
        check(data.isascii() and json.loads(data)["pressure_pa"] == 100000, f"JSON after chcp {page}: {data!r}")
    # Alone on its console: the help, then a wait for a key.
    code, shown = on_console(p, [p.args.program], keys=("Press any key", "x"))
    check(code == 0 and f"usage: {p.name}" in shown and "Press any key to close this window." in shown,
          f"started alone: {code} {shown!r}")
    code, shown = on_console(p, ["cmd", "/c", f"{exe}"])
    check(code == 0 and "Press any key" not in shown and "Давление: 750.0" in shown, f"from cmd: {code} {shown!r}")



def json_watch(p, processes, *words, **env):
    """watch --json every 0.2 s with the words given, kept among processes to
    be ended, and its output's lines."""
    process = p.start("watch", "--json", "--interval", "0.2", *words, **env)
    processes.append(process)
    return process, Lines(process, p.encoding)


def stop_signal(p):
    """What stops a watch cleanly: under Wine, SIGINT, which Wine turns into
    the console's Ctrl-C."""
    return signal.SIGINT if p.windows else signal.SIGTERM


def left_out(p, parts):
    """Says which parts of a scenario the Windows run leaves out, and why."""
    for part, why in parts:
        print(f"left out under Wine: {part} ({why})")


def watch_events(out, name):
    """The events of that name in a watch's output so far."""
    out.pump()
    return [o for o in json_lines(out.lines) if o.get("event") == name]


def scenario_mqtt(p):
    """watch --mqtt against Debian's mosquitto broker, run here as a user
    process: discovery configs retained with Home Assistant's fields, the
    state following the barometer, availability on unplug and replug, the
    last will after SIGKILL, reconnection after the broker is stopped and
    started again, a reconnection backoff that doubles, wrong credentials,
    offline while reads fail, the values' expiry, a percent-encoded password
    and the client id the broker sees. Under Wine all of it but a publish the
    library refuses, whose failing call is an LD_PRELOAD shim."""
    from mqtt_broker import Broker, Subscriber, retained

    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    broker = Broker(p.args.broker_dir, p.work, {"reader": "s3cret:@x", "watcher": "look", "pct": "p@ss:/%x"})
    broker.start()
    watcher = ("watcher", "look")
    address = f"mqtt://reader@127.0.0.1:{broker.port}"
    password = {"BAROMETER_MQTT_PASSWORD": "s3cret:@x"}
    # Home Assistant's sensor fields for each of the barometer's values.
    sensors = {"pressure": ("atmospheric_pressure", "hPa", "pressure_hpa"),
               "temperature": ("temperature", "°C", "temperature_c"),
               "altitude": ("distance", "m", "altitude_m")}
    version = p.run("--version")[1].split()[-1]
    processes = []
    subscribers = []

    def subscribe():
        subscriber = Subscriber(broker, *watcher)
        subscribers.append(subscriber)
        return subscriber

    def start(*words, **env):
        return json_watch(p, processes, *words, **env)

    events = watch_events

    def state(message):
        return json.loads(message[2])

    try:
        reader, out = start("--mqtt", address, **password)
        out.wait_for("the connection", lambda l: json.loads(l).get("event") == "mqtt_connected")
        configs = retained(broker, *watcher, "homeassistant/#", len(sensors))
        check(sorted(configs) == sorted(f"homeassistant/sensor/usb-barometer_{k}/config" for k in sensors),
              f"retained discovery topics {sorted(configs)}")
        devices = []
        for key, (device_class, unit, field) in sensors.items():
            config = json.loads(configs[f"homeassistant/sensor/usb-barometer_{key}/config"])
            want = {"unique_id": f"usb-barometer_{key}", "state_topic": "usb-barometer/state",
                    "value_template": "{{ value_json.%s }}" % field, "device_class": device_class,
                    "unit_of_measurement": unit, "state_class": "measurement",
                    "availability_topic": "usb-barometer/availability"}
            # A reading every 0.2 s: stale after the shortest expiry, 30 s.
            want["expire_after"] = 30
            for name, value in want.items():
                check(config.get(name) == value, f"{key}: {name} is {config.get(name)!r}, expected {value!r}")
            check(isinstance(config.get("name"), str) and config["name"], f"{key}: no name")
            devices.append(config.get("device"))
        check(devices[0] and all(dev == devices[0] for dev in devices), f"not one device: {devices}")
        check(devices[0].get("name") == "USB барометр" and devices[0].get("sw_version") == version
              and devices[0].get("identifiers") and devices[0].get("model"), f"device block {devices[0]}")
        check(retained(broker, *watcher, "usb-barometer/availability", 1) == {"usb-barometer/availability": "online"},
              "availability is not retained online")

        # The state follows the barometer; each sensor's template finds its value.
        sub = subscribe()
        texts, tendency = expected_values(100000, 235)
        first = state(sub.wait_for("a state", lambda r, t, m: t == "usb-barometer/state"))
        check(first["pressure_hpa"] == float(texts[1]) and first["temperature_c"] == float(texts[3])
              and first["altitude_m"] == float(texts[2]) and first["tendency"] == tendency, f"state {first}")
        check(set(first) >= {f for _, _, f in sensors.values()}, f"the templates' fields are not all in {first}")
        # Home Assistant, started, says so; it gets the configs afresh.
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-u", watcher[0], "-P", watcher[1],
                        "-t", "homeassistant/status", "-m", "online"], check=True)
        sub.wait_for("the configs for Home Assistant's birth", lambda r, t, m: t.endswith("_pressure/config"))
        d.plug("20-barometer", pascals=99330, tenths=187)
        texts, _ = expected_values(99330, 187)
        changed = state(sub.wait_for("the new reading", lambda r, t, m: t == "usb-barometer/state"
                                     and json.loads(m)["pressure_pa"] == 99330))
        check(changed["pressure_hpa"] == float(texts[1]) and changed["temperature_c"] == float(texts[3]),
              f"state {changed}")
        check(not any(r for r, t, m in sub.messages if t == "usb-barometer/state"), "the state is retained")

        # Unplugged: offline, and no state; back: online.
        d.unplug("20-barometer")
        sub.wait_for("offline", lambda r, t, m: t == "usb-barometer/availability" and m == "offline")
        time.sleep(1.0)
        sub.pump()
        at = max(i for i, (r, t, m) in enumerate(sub.messages) if m == "offline")
        check(not [m for r, t, m in sub.messages[at + 1:] if t == "usb-barometer/state"], "a state while unplugged")
        check(retained(broker, *watcher, "usb-barometer/availability", 1) == {"usb-barometer/availability": "offline"},
              "offline is not retained")
        d.plug("20-barometer", pascals=99330, tenths=187)
        sub.wait_for("online again", lambda r, t, m: t == "usb-barometer/availability" and m == "online")
        # Home Assistant drops a state that comes while the device is offline.
        online = next(i for i in range(at + 1, len(sub.messages)) if sub.messages[i][2] == "online")
        check(not [m for r, t, m in sub.messages[at + 1:online] if t == "usb-barometer/state"],
              "a state came before online")

        # Present, but every read fails: offline, and no state from the last
        # good reading; the next good reading brings online, then its state.
        sub.wait_for("a state before the reads fail", lambda r, t, m: t == "usb-barometer/state")
        d.plug("20-barometer", pascals=99330, tenths=187, switches=["feature read fails"])
        sub.wait_for("offline while reads fail", lambda r, t, m: t == "usb-barometer/availability" and m == "offline")
        time.sleep(1.0)
        sub.pump()
        at = max(i for i, (r, t, m) in enumerate(sub.messages) if t == "usb-barometer/availability" and m == "offline")
        check(not [m for r, t, m in sub.messages[at + 1:] if t == "usb-barometer/state"], "a state while reads fail")
        check(retained(broker, *watcher, "usb-barometer/availability", 1) == {"usb-barometer/availability": "offline"},
              "offline is not retained while reads fail")
        d.plug("20-barometer", pascals=99500, tenths=190)
        sub.wait_for("online after the failing reads",
                     lambda r, t, m: t == "usb-barometer/availability" and m == "online")
        online = next(i for i in range(at + 1, len(sub.messages)) if sub.messages[i][2] == "online")
        check(not [m for r, t, m in sub.messages[at + 1:online] if t == "usb-barometer/state"],
              "a state came before online")
        after = state(sub.wait_for("the state after the failing reads", lambda r, t, m: t == "usb-barometer/state"))
        check(after["pressure_pa"] == 99500, f"the first state after the failing reads is {after}")
        check(events(out, "read_failed"), "the failing reads were not told")
        check(broker.log_text().count(" as auto-") >= 1, "the default client id is no longer the broker's")

        # The broker goes away: readings keep their pace, nothing is queued;
        # it comes back without its retained messages and gets them again.
        broker.stop()
        sub.stop()
        out.wait_for("the disconnection", lambda l: json.loads(l).get("event") == "mqtt_disconnected")
        out.pump()
        before = len(out.lines)
        time.sleep(3.0)
        out.pump()
        made = sum("pressure_pa" in l for l in out.lines[before:])
        check(made >= 3.0 / 0.2 * 0.6, f"only {made} readings in 3 s without the broker")
        broker.start()
        sub = subscribe()
        back = time.time()
        out.wait_for("the reconnection", lambda l: json.loads(l).get("event") == "mqtt_connected", timeout=20)
        check(len(events(out, "mqtt_disconnected")) == 1, f"the outage told more than once: {events(out, 'mqtt_disconnected')}")
        again = retained(broker, *watcher, "homeassistant/#", len(sensors))
        check(sorted(again) == sorted(configs), f"discovery after the broker's restart: {sorted(again)}")
        fresh = state(sub.wait_for("a state after the restart", lambda r, t, m: t == "usb-barometer/state"))
        stamp = calendar.timegm(time.strptime(fresh["time"], "%Y-%m-%dT%H:%M:%SZ"))
        check(stamp >= int(back) - 1, f"a reading from the outage was queued: {fresh['time']}")
        check(retained(broker, *watcher, "usb-barometer/availability", 1) == {"usb-barometer/availability": "online"},
              "not online after the restart")

        # Killed: the broker gives the last will.
        reader.send_signal(signal.SIGKILL)
        reader.wait()
        sub.wait_for("the last will", lambda r, t, m: t == "usb-barometer/availability" and m == "offline")

        # Stopped: offline at once, exit 0; other prefixes, no discovery; a
        # client id of our own, and a password with @, :, / and %
        # percent-encoded in the address, which shows nowhere.
        reader, out = start("--mqtt", f"mqtt://pct:p%40ss%3A%2F%25x@127.0.0.1:{broker.port}", "--mqtt-topic",
                            "desk/barometer", "--mqtt-discovery", "none", "--mqtt-client-id", "desk-barometer-1")
        sub.wait_for("online under the other prefix", lambda r, t, m: t == "desk/barometer/availability" and m == "online")
        sub.wait_for("its state", lambda r, t, m: t == "desk/barometer/state")
        check(re.search(r"New client connected from 127\.0\.0\.1:\d+ as desk-barometer-1 \(.*u'pct'\)", broker.log_text()),
              "the broker did not see the client id desk-barometer-1 for pct")
        reader.send_signal(stop_signal(p))
        check(reader.wait(timeout=10) == 0, "exit code after the stop")
        out.pump()
        shown = "\n".join(out.lines) + p.text(reader.stderr.read())
        check("p@ss" not in shown and "p%40ss" not in shown, f"the password was shown: {shown!r}")
        sub.wait_for("offline on stop", lambda r, t, m: t == "desk/barometer/availability" and m == "offline")
        check(not [t for r, t, m in sub.messages if t.startswith("homeassistant/") and "desk" in t],
              "discovery published although turned off")

        # With the station's elevation, a fourth sensor: the sea-level pressure
        # (the standard atmosphere's reduction, worked out here).
        # A reading every 11 s: stale after three of them.
        reader, out = start("--mqtt", address, "--mqtt-topic", "cellar", "--elevation", "150", "--interval", "11",
                            **password)
        out.wait_for("the connection", lambda l: json.loads(l).get("event") == "mqtt_connected")
        cellar = retained(broker, *watcher, "homeassistant/sensor/+/config", 4 + len(sensors))
        expiries = {t: json.loads(m).get("expire_after") for t, m in cellar.items() if "/cellar_" in t}
        check(set(expiries.values()) == {33}, f"cellar's expiries {expiries}")
        sea = json.loads(cellar.get("homeassistant/sensor/cellar_pressure_sea_level/config", "{}"))
        check(sea.get("value_template") == "{{ value_json.pressure_sea_level_hpa }}" and
              sea.get("device_class") == "atmospheric_pressure" and sea.get("unit_of_measurement") == "hPa" and
              sea.get("state_topic") == "cellar/state", f"sea-level config {sea}")
        check(len([t for t in cellar if "/cellar_" in t]) == 4, f"cellar's configs {sorted(cellar)}")
        cellar_state = state(sub.wait_for("cellar's state", lambda r, t, m: t == "cellar/state", timeout=15))
        want = round(99500 / (1 - 150 / 44330.8) ** (1 / 0.190284) / 100, 1)
        check(abs(cellar_state.get("pressure_sea_level_hpa", 0) - want) < 0.051, f"{cellar_state}, expected {want}")
        reader.send_signal(stop_signal(p))
        check(reader.wait(timeout=10) == 0, "exit code after the stop")

        # Wrong credentials: told once with the broker's reason, tried again
        # only at the slow pace, and the readings go on.
        log_before = broker.log_text().count("not authorised")
        reader, out = start("--mqtt", address, BAROMETER_MQTT_PASSWORD="Wr0ng-Zq9")
        out.wait_for("the refusal", lambda l: json.loads(l).get("event") == "mqtt_disconnected")
        time.sleep(4.0)
        refusals = events(out, "mqtt_disconnected")
        check(len(refusals) == 1 and "not authorised" in refusals[0].get("detail", ""), f"refusals {refusals}")
        check(sum("pressure_pa" in l for l in out.lines) >= 10, "the readings stopped")
        check(broker.log_text().count("not authorised") - log_before == 1, "the broker was asked again at once")
        reader.send_signal(stop_signal(p))
        rest, err = (p.text(text) for text in reader.communicate(timeout=10))
        check(err.count("not authorised") == 1 and p.name + ": " in err, f"stderr {err!r}")
        check("Wr0ng-Zq9" not in err + "\n".join(out.lines) + rest, "the password from the environment was shown")

        # A publish that the library refuses: told once with its words, told
        # again when the words change, and publishing goes on once it can.
        if p.windows:
            left_out(p, [("a publish that the library refuses", "its failing call is an LD_PRELOAD shim")])
        else:
            mqtt_refused_publish(p, sub, start, events, address, password)
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        # mosquitto_sub would go on trying to reach the broker for ever.
        for subscriber in subscribers:
            subscriber.stop()
        broker.stop()
    mqtt_backoff(p, start, events)


def mqtt_refused_publish(p, sub, start, events, address, password):
    """A publish that libmosquitto refuses, through the LD_PRELOAD shim over it."""
    fail = os.path.join(p.work, "publish-fails")
    with open(fail, "w") as f:
        f.write("1\n")  # MOSQ_ERR_NOMEM
    reader, out = start("--mqtt", address, "--mqtt-topic", "failing", "--mqtt-discovery", "none",
                        LD_PRELOAD=f"{p.args.sim_library}:{p.args.mqtt_call_fails}",
                        BAROMETER_TEST_MQTT_FAIL=fail, **password)
    out.wait_for("the failed publish", lambda l: '"mqtt_failed"' in l)
    time.sleep(1.0)
    failed = events(out, "mqtt_failed")
    check([e.get("detail") for e in failed] == ["publishing to failing/availability: Out of memory."],
          f"told {failed}")
    with open(fail, "w") as f:
        f.write("9\n")  # MOSQ_ERR_PAYLOAD_SIZE
    out.wait_for("the other failure", lambda l: '"mqtt_failed"' in l and "Payload too large" in l)
    time.sleep(1.0)
    check(len(events(out, "mqtt_failed")) == 2, f"told {events(out, 'mqtt_failed')}")
    os.remove(fail)
    sub.wait_for("a state once publishing works", lambda r, t, m: t == "failing/state")
    reader.send_signal(stop_signal(p))
    rest, err = (p.text(text) for text in reader.communicate(timeout=10))
    check(err.count("the MQTT client failed at publishing to") == 2, f"stderr {err!r}")


def mqtt_backoff(p, start, events):
    """A broker that takes the connection and drops it at once: the attempts
    come 1, 2, 4 and 8 s apart."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        listener.settimeout(30)
        reader, out = start("--mqtt", f"127.0.0.1:{listener.getsockname()[1]}")
        try:
            times = []
            while len(times) < 5:
                connection, _ = listener.accept()
                times.append(time.monotonic())
                connection.close()
        finally:
            reader.kill()
            reader.wait()
        gaps = [b - a for a, b in zip(times, times[1:])]
        check(all(abs(gap - want) < 0.6 for gap, want in zip(gaps, (1, 2, 4, 8))), f"gaps {gaps}")
        check(len(events(out, "mqtt_disconnected")) == 1, "each attempt was told")


def scenario_mqtt_tls(p):
    """watch --mqtt mqtts:// against Debian's mosquitto with certificates
    made here by openssl: a broker whose chain and name check out gets the
    readings; a wrong CA, the system's CAs (which do not hold the test's)
    and a certificate for another name are each refused with OpenSSL's
    reason, told once, tried again, and nothing is published; a TLS client
    never talks plain MQTT to a plain listener."""
    from mqtt_broker import Broker, Certificates, Subscriber

    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    certificates = Certificates(p.work)
    broker = Broker(p.args.broker_dir, p.work, {"reader": "s3cret", "watcher": "look"}, certificates)
    broker.start()
    password = {"BAROMETER_MQTT_PASSWORD": "s3cret"}
    processes = []
    sub = Subscriber(broker, "watcher", "look")

    def start(*words, **env):
        return json_watch(p, processes, *words, **env)

    events = watch_events

    def attempts(port):
        return len(re.findall(rf"New connection from 127\.0\.0\.1:\d+ on port {port}\.", broker.log_text()))

    try:
        # Checked out: connected over TLS, the state published.
        reader, out = start("--mqtt", f"mqtts://reader@localhost:{broker.tls_port}", "--mqtt-cafile",
                            certificates.path("ca.pem"), "--mqtt-client-id", "tls-reader", **password)
        connected = json.loads(out.lines[out.wait_for("the connection", lambda l: '"mqtt_connected"' in l)])
        check(connected.get("detail") == f"localhost:{broker.tls_port} (TLS)", f"connected {connected}")
        sub.wait_for("the state over TLS", lambda r, t, m: t == "usb-barometer/state")
        check(re.search(r"New client connected from 127\.0\.0\.1:\d+ as tls-reader ", broker.log_text()),
              "the broker did not see tls-reader")
        reader.send_signal(stop_signal(p))
        check(reader.wait(timeout=10) == 0, "exit code after the stop")

        # Refused: the reason from OpenSSL, once; tried again as a refused
        # connection is (after 1 s, then 2 s); the readings go on; nothing
        # reaches the broker, which never sees an MQTT client.
        cases = [("a wrong CA", broker.tls_port, ["--mqtt-cafile", certificates.path("other-ca.pem")],
                  "unable to get local issuer certificate"),
                 ("the system's CAs", broker.tls_port, [], "unable to get local issuer certificate"),
                 ("another name", broker.elsewhere_port, ["--mqtt-cafile", certificates.path("ca.pem")],
                  "the certificate is not for localhost")]
        for at, (what, port, words, reason) in enumerate(cases):
            topic = f"refused{at}"
            before = attempts(port)
            reader, out = start("--mqtt", f"mqtts://reader@localhost:{port}", *words, "--mqtt-topic", topic,
                                "--mqtt-client-id", f"refused-{at}", **password)
            out.wait_for(f"{what} refused", lambda l: '"mqtt_disconnected"' in l)
            time.sleep(3.5)
            told = events(out, "mqtt_disconnected")
            check(len(told) == 1 and "certificate verify failed" in told[0].get("detail", "")
                  and reason in told[0]["detail"], f"{what}: {told}")
            check(not events(out, "mqtt_connected"), f"{what}: connected")
            check(sum("pressure_pa" in l for l in out.lines) >= 10, f"{what}: the readings stopped")
            check(attempts(port) - before >= 2, f"{what}: not tried again ({attempts(port) - before} attempts in 3.5 s)")
            reader.send_signal(stop_signal(p))
            rest, err = (p.text(text) for text in reader.communicate(timeout=10))
            check(err.count("certificate verify failed") == 1 and reason in err, f"{what}: stderr {err!r}")
            sub.pump()
            check(not [t for r, t, m in sub.messages if t.startswith(topic + "/") or f"_{topic}_" in t],
                  f"{what}: published {[t for r, t, m in sub.messages if topic in t]}")
            check(f" as refused-{at} " not in broker.log_text(), f"{what}: the broker saw an MQTT client")

        # mqtts:// to a plain listener: TLS or nothing.
        reader, out = start("--mqtt", f"mqtts://reader@localhost:{broker.port}", "--mqtt-cafile",
                            certificates.path("ca.pem"), "--mqtt-client-id", "tls-to-plain", **password)
        time.sleep(2.0)
        check(not events(out, "mqtt_connected"), "mqtts:// connected to a plain listener")
        check(" as tls-to-plain " not in broker.log_text(), "a TLS client spoke plain MQTT")
        reader.kill()
        reader.wait()
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        sub.stop()
        broker.stop()


def scenario_mqtt_checks(p):
    """What watch --mqtt refuses before it starts: topics and client ids
    that no broker takes, each with a sentence naming the option; a bad
    --mqtt value quoted with its password as ***; and a network thread that
    cannot start under a process limit, told with exit 1 instead of an
    abort."""
    p.devices.clear()
    env_password = "Env-Zq9-s3cret"
    cases = [
        (["--mqtt-topic", "a/+/b"], "--mqtt-topic", "wildcard +"),
        (["--mqtt-topic", "a/#"], "--mqtt-topic", "wildcard #"),
        (["--mqtt-topic", "a\x01b"], "--mqtt-topic", "U+0001"),
        (["--mqtt-topic", b"a\xffb"], "--mqtt-topic", "not valid UTF-8"),
        (["--mqtt-topic", "a\u0085b"], "--mqtt-topic", "U+0085"),
        (["--mqtt-discovery", "ha\x7f"], "--mqtt-discovery", "U+007F"),
        (["--mqtt-topic", "t" * 65600], "--mqtt-topic", "65613 bytes"),
        # Only with what discovery adds is it too long.
        (["--mqtt-topic", "t" * 65500], "--mqtt-discovery", "65540 bytes"),
        (["--mqtt-topic", "$SYS/barometer"], "--mqtt-topic", "$"),
        (["--mqtt-client-id", "desk+1"], "--mqtt-client-id", "wildcard +"),
        (["--mqtt-client-id", "desk\n1"], "--mqtt-client-id", "U+000A"),
        (["--mqtt-client-id", ""], "--mqtt-client-id", "empty"),
        (["--mqtt-cafile", "/etc/ssl/certs/ca-certificates.crt"], "--mqtt-cafile", "mqtts://"),
    ]
    if p.windows:
        # A Windows program gets its command line as UTF-16 text of at most
        # 32767 characters.
        unfit = [words for words, _, _ in cases if isinstance(words[1], bytes) or len(words[1]) > 32000]
        check(len(unfit) == 3, f"the cases left out under Wine: {len(unfit)}")
        left_out(p, [(f"{words[0]} {words[1][:8]!r}...", "no Windows command line carries it") for words in unfit])
        cases = [case for case in cases if case[0] not in unfit]
    for words, option, reason in cases:
        rc, out, err = p.run("watch", "--mqtt", "127.0.0.1:1", *words, BAROMETER_MQTT_PASSWORD=env_password)
        first = err.split("\n")[0]
        shown = [w if isinstance(w, str) else repr(w) for w in words]
        check(rc == EXIT_USAGE and out == "", f"{shown[:1]} {shown[1][:20]}: exit {rc}, stdout {out[:200]!r}")
        check(first.startswith(f"{p.name}: {option}") and reason in first, f"{shown[1][:20]}: {first[:300]!r}")
        check(len(first) < 300 and not re.search(r"[\x00-\x1f\x7f-\x9f]", first), f"{shown[1][:20]}: {first!r}")

    # The password never shows: as *** in a bad --mqtt, never from the environment.
    for value, masked in (("home:s3cret@host:99999", "home:***@host:99999"),
                          ("mqtts://home:s3cret@host:0", "mqtts://home:***@host:0"),
                          ("home:s3cret%zz@host", "home:***@host")):
        rc, out, err = p.run("watch", "--mqtt", value)
        check(rc == EXIT_USAGE and f'"{masked}"' in err and "s3cret" not in err + out, f"{value}: {rc} {err!r}")
    rc, out, err = p.run("watch", "--mqtt", "home@host:99999", BAROMETER_MQTT_PASSWORD=env_password)
    check(rc == EXIT_USAGE and env_password not in err + out, f"{rc} {err!r}")

    if p.windows:
        left_out(p, [("the network thread under a process limit", "Windows has no limit of processes to set")])
        return
    # Under a process limit of one, the network thread cannot start. Root
    # is not held to the limit, so then the program runs as nobody.
    limit = ["prlimit", "--nproc=1"]
    if os.geteuid() == 0:
        limit = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + limit
    words = ["watch", "--mqtt", f"127.0.0.1:{free_port()}"]
    result = subprocess.run(limit + p.command(words), env=p.env(), capture_output=True, timeout=60)
    err = result.stderr.decode()
    check(result.returncode == EXIT_FAILURE and err.startswith(p.name + ": cannot start the MQTT thread: ")
          and "Resource temporarily unavailable" in err, f"under the limit: {result.returncode} {err!r}")
    check("terminate" not in err, f"aborted: {err!r}")
    # Without the limit, the same runs until stopped.
    free = subprocess.Popen(limit[:-2] + p.command(words) if os.geteuid() == 0 else p.command(words), env=p.env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(1.0)
    if free.poll() is not None:
        raise Failure(f"without the limit it ended: {free.returncode} {free.stderr.read()!r}")
    free.send_signal(signal.SIGTERM)
    check(free.wait(timeout=10) == 0, "exit code after SIGTERM without the limit")
    free.stderr.close()


def log_lines(text, in_time_order=True):
    """The log's lines, checked: the header once on top, every other line a
    whole row, the rows in time order (unless several programs wrote at
    once: one that read first may write last)."""
    lines = text.split("\n")
    check(lines[-1] == "", f"the log does not end with a whole line: {lines[-1]!r}")
    lines = lines[:-1]
    check(lines and lines[0] == HEADER, f"first line {lines[:1]}")
    check(text.count(HEADER) == 1, f"the header is there {text.count(HEADER)} times")
    for number, line in enumerate(lines[1:], 2):
        check(ROW.match(line), f"line {number} is not a whole row: {line!r}")
    times = [line[:20] for line in lines[1:]]
    if in_time_order:
        check(times == sorted(times), "rows out of order")
    return lines[1:]


def wait_until(what, condition, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not condition():
        check(time.monotonic() < deadline, f"timed out waiting for {what}")
        time.sleep(0.05)


def scenario_log_keeps(p):
    """The log writer keeps going: a log that cannot be written at first, a
    full disk (Linux: a small tmpfs), rotation by copytruncate, by moving,
    by deleting and with SIGHUP, and many writers starting at once."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)

    # Not writable at start (its folder is not there yet): watch goes on and
    # writes what it kept once the folder comes.
    later = os.path.join(p.work, "later")
    shutil.rmtree(later, ignore_errors=True)
    log = os.path.join(later, "log.csv")
    process = p.start("watch", "--json", "--interval", "0.1", "--log", log)
    try:
        out = Lines(process, p.encoding)
        failed = json.loads(out.lines[out.wait_for("log_failed", lambda l: '"log_failed"' in l, timeout=30)])
        check(failed.get("path") == log and failed.get("reason"), f"log_failed event {failed}")
        out.wait_for("readings meanwhile", lambda l: sum("pressure_pa" in x for x in out.lines) >= 5)
        os.makedirs(later)
        resumed = json.loads(out.lines[out.wait_for("log_resumed", lambda l: '"log_resumed"' in l, timeout=20)])
        check(resumed.get("rows", 0) >= 5 and resumed.get("dropped") == 0, f"log_resumed event {resumed}")
        process.send_signal(signal.SIGINT)
        check(process.wait(timeout=10) == 0, "exit code after SIGINT")
        out.pump()
        shown = [json.loads(l)["time"] for l in out.lines if "pressure_pa" in l]
        with open(log) as f:
            rows = log_lines(f.read())
        check([r[:20] for r in rows] == shown, f"{len(shown)} readings shown, {len(rows)} rows in the log")
        check(b"cannot write to " + log.encode() in process.stderr.read(), "no message on stderr")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()

    # A folder that never comes: what could not be written is told, and the
    # exit code says the log could not be used.
    never = os.path.join(p.work, "never", "log.csv")
    shutil.rmtree(os.path.dirname(never), ignore_errors=True)
    process = p.start("watch", "--json", "--interval", "0.1", "--log", never)
    try:
        out = Lines(process, p.encoding)
        out.wait_for("log_failed", lambda l: '"log_failed"' in l, timeout=30)
        out.wait_for("readings meanwhile", lambda l: sum("pressure_pa" in x for x in out.lines) >= 3)
        process.send_signal(signal.SIGINT)
        check(process.wait(timeout=10) == EXIT_FAILURE, "exit code with rows left unwritten")
        out.pump()
        shown = sum("pressure_pa" in l for l in out.lines)
        told = re.search(rb"(\d+) rows? could not be written to " + re.escape(never.encode()), process.stderr.read())
        check(told and int(told[1]) == shown, f"{shown} readings shown, stderr told {told and told[0]}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()

    # Rotation.
    log = os.path.join(p.work, "rotated.csv")
    for name in ("rotated.csv", "rotated.csv.1", "rotated.csv.2"):
        if os.path.exists(os.path.join(p.work, name)):
            os.remove(os.path.join(p.work, name))
    process = p.start("watch", "--json", "--interval", "0.1", "--log", log)

    def rows_in(path):
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            return []
        # Just emptied or made, before its header.
        return log_lines(text) if text else []

    try:
        wait_until("rows", lambda: len(rows_in(log)) >= 3, timeout=30)
        with open(log, "r+") as f:  # copytruncate
            f.truncate(0)
        wait_until("rows after copytruncate", lambda: len(rows_in(log)) >= 3)
        os.rename(log, log + ".1")
        wait_until("the name written again after mv", lambda: len(rows_in(log)) >= 2)
        moved = len(rows_in(log + ".1"))
        time.sleep(0.5)
        check(len(rows_in(log + ".1")) == moved, "the writer still writes to the moved file")
        os.remove(log)
        wait_until("the name written again after rm", lambda: len(rows_in(log)) >= 2)
        if not p.windows:
            os.rename(log, log + ".2")
            process.send_signal(signal.SIGHUP)
            wait_until("a new log after SIGHUP", lambda: len(rows_in(log)) >= 2)
            check(process.poll() is None, "SIGHUP ended watch")
        process.send_signal(signal.SIGINT)
        check(process.wait(timeout=10) == 0, "exit code after SIGINT")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()

    # Many writers start at once on a new file: the header goes in once.
    writers = 8 if p.windows else 30
    for trial in range(2 if p.windows else 5):
        fresh = os.path.join(p.work, "fresh.csv")
        if os.path.exists(fresh):
            os.remove(fresh)
        started = [p.start("read", "--log", fresh) for _ in range(writers)]
        codes = [s.wait(timeout=120) for s in started]
        for s in started:
            s.stdout.close()
            s.stderr.close()
        # The simulator may miss a few of so many lookups at once (exit 3, 4);
        # each reader that read wrote its row.
        check(set(codes) <= {EXIT_READ, EXIT_NO_BAROMETER, EXIT_CANNOT_OPEN} and codes.count(EXIT_READ) >= writers // 2,
              f"trial {trial}: exit codes {codes}")
        with open(fresh) as f:
            rows = log_lines(f.read(), in_time_order=False)
        check(len(rows) == codes.count(EXIT_READ), f"trial {trial}: {len(rows)} rows of {codes.count(EXIT_READ)} readers")

    if p.windows:
        return
    # A full disk: a tmpfs of 64 KiB in a mount namespace of watch's own,
    # nearly filled; the rows wait in memory until space is freed.
    disk = os.path.join(p.work, "disk")
    os.makedirs(disk, exist_ok=True)
    port = free_port()
    script = (f"mount -t tmpfs -o size=64k tmpfs {disk} && "
              f"dd if=/dev/zero of={disk}/filler bs=1k count=60 2>/dev/null; "
              f"exec {' '.join(p.command(['watch', '--json', '--interval', '0.05', '--log', disk + '/log.csv', '--serve', str(port)]))}")
    process = subprocess.Popen(["unshare", "-rm", "sh", "-c", script], env=p.env(), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        out = Lines(process, p.encoding)
        failed = json.loads(out.lines[out.wait_for("log_failed", lambda l: '"log_failed"' in l, timeout=60)])
        check(failed.get("reason") == "the disk is full", f"log_failed {failed}")
        out.wait_for("readings while the disk is full", lambda l: sum("pressure_pa" in x for x in out.lines) >= 60)
        status, body = http_get(f"http://127.0.0.1:{port}/metrics")
        pending = int(re.search(r"^barometer_log_pending_rows (\d+)$", body, re.M)[1])
        failures = int(re.search(r"^barometer_log_write_failures_total (\d+)$", body, re.M)[1])
        check(pending > 0 and failures >= 1, f"pending {pending}, failures {failures}")
        inside = f"/proc/{process.pid}/root{disk}"
        with open(inside + "/log.csv") as f:
            log_lines(f.read())  # no half row while the disk is full
        os.remove(inside + "/filler")
        resumed = json.loads(out.lines[out.wait_for("log_resumed", lambda l: '"log_resumed"' in l, timeout=20)])
        check(resumed.get("rows", 0) >= 50, f"log_resumed {resumed}")
        out.wait_for("a reading after", lambda l: "pressure_pa" in l)
        with open(inside + "/log.csv") as f:
            rows = log_lines(f.read())
        out.pump()
        shown = [json.loads(l)["time"] for l in out.lines if "pressure_pa" in l]
        check(len(rows) >= len(shown) - 2, f"{len(shown)} readings shown, {len(rows)} rows")
        check([r[:20] for r in rows] == shown[:len(rows)], "the rows are not the readings, in order")
        status, body = http_get(f"http://127.0.0.1:{port}/metrics")
        check("barometer_log_pending_rows 0\n" in body, body)
        os.killpg(process.pid, signal.SIGTERM)
        check(process.wait(timeout=10) == 0, "exit code after SIGTERM")
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class HeadlessBrowser:
    """Debian's chromium-headless-shell driven over its DevTools pipe
    (--remote-debugging-pipe: JSON messages ending in a NUL byte, read on its
    descriptor 3, written on 4), for a page watched while it changes."""

    def __init__(self, program, profile):
        to_browser, self.send_end = os.pipe()
        self.receive_end, from_browser = os.pipe()
        # Moved above 4, so neither is in the way of the other in the child.
        to_browser, from_browser = [self._high(end) for end in (to_browser, from_browser)]

        def pipes():
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)
        self.process = subprocess.Popen(
            [program, "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--remote-debugging-pipe",
             f"--user-data-dir={profile}", "about:blank"],
            preexec_fn=pipes, close_fds=False, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.buffer = b""
        self.last_id = 0
        self.session = None

    @staticmethod
    def _high(end):
        import fcntl
        high = fcntl.fcntl(end, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(end)
        return high

    def call(self, method, timeout=20, **params):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params}
        if self.session and not method.startswith(("Target.", "Browser.")):
            message["sessionId"] = self.session
        os.write(self.send_end, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                answer = json.loads(raw)
                if answer.get("id") == self.last_id:
                    check("error" not in answer, f"{method}: {answer.get('error')}")
                    return answer.get("result", {})
            check(time.monotonic() < deadline, f"{method}: no answer from the browser")
            chunk = os.read(self.receive_end, 65536)
            check(chunk, "the browser ended")
            self.buffer += chunk

    def open(self, url, width, height):
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.size(width, height)
        self.call("Page.navigate", url=url)

    def size(self, width, height):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", expression=expression, returnByValue=True)["result"].get("value")

    def wait_for(self, what, expression, timeout=15.0):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            check(time.monotonic() < deadline, f"timed out waiting in the browser for {what}")
            time.sleep(0.1)

    def screenshot(self, path):
        import base64
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"]))

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except (Failure, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.send_end)
        os.close(self.receive_end)


def headless(browser, work, url, *options):
    """What chromium-headless-shell makes of the page once its script has run
    (--virtual-time-budget): the DOM with --dump-dom, or a screenshot."""
    result = subprocess.run([browser, "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                             f"--user-data-dir={os.path.join(work, 'profile')}", "--virtual-time-budget=5000",
                             *options, url], capture_output=True, timeout=120)
    check(result.returncode == 0, f"chromium-headless-shell {options}: exit {result.returncode}\n"
          + result.stderr.decode(errors="replace")[-2000:])
    return result.stdout.decode()


# The lowest contrast of any text on the page with the colour behind it, by
# WCAG 2's relative luminance, and the element it is found on.
LOWEST_CONTRAST = """(() => {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\\d.]+/g).slice(0, 3).map((v) => {
      v = Number(v) / 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const behind = (e) => {
    for (; e; e = e.parentElement) {
      const c = getComputedStyle(e).backgroundColor;
      if (c !== 'rgba(0, 0, 0, 0)' && c !== 'transparent') return c;
    }
    return 'rgb(255, 255, 255)';
  };
  let lowest = [100, ''];
  for (const e of document.querySelectorAll('h1, h2, p, dt, dd, span, figcaption, time')) {
    if (!e.textContent.trim() || e.closest('[hidden]')) continue;
    const a = luminance(getComputedStyle(e).color), b = luminance(behind(e));
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < lowest[0]) lowest = [ratio, e.id || e.className || e.tagName];
  }
  return JSON.stringify(lowest);
})()"""


def png_pixels(path):
    """Width, height and the rows of RGB(A) bytes of an 8-bit, non-interlaced PNG."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
    at, chunks, head = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = head
    check(depth == 8 and colour in (2, 6) and interlace == 0, f"{path}: PNG kind {head}")
    step = 3 if colour == 2 else 4
    raw, stride, rows, prior = zlib.decompress(chunks), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = prior[i], prior[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prior = line
    return width, height, [[tuple(r[x * step:x * step + 3]) for x in range(width)] for r in rows]


def check_png_layout(path, svg):
    """The PNG's frame and grid lines lie where the SVG of the same log has
    them, and its pressure line is blue inside the plot area. Text is left
    out: its font is the platform's."""
    width, height, pixels = png_pixels(path)
    check((width, height) == (1000, 500), f"{path}: {width}x{height}")
    left, top, right, bottom = 72, 78, 878, 448  # the plot area, as the SVG's frame says
    check(f'<rect class="frame" x="{left}" y="{top}" width="{right - left}" height="{bottom - top}"' in svg,
          "the SVG's frame moved")

    def inked(x, y):
        return pixels[y][x] != (255, 255, 255)

    def column_share(x, share):  # of the plot's height, with a pixel either side for antialiasing
        hit = sum(1 for y in range(top + 2, bottom - 1) if inked(x - 1, y) or inked(x, y))
        return hit >= share * (bottom - top - 3)

    def row_share(y, share):
        hit = sum(1 for x in range(left + 2, right - 1) if inked(x, y - 1) or inked(x, y))
        return hit >= share * (right - left - 3)

    for x in (left, right):
        check(column_share(x, 0.98), f"{path}: no frame at x={x}")
    for y in (top, bottom):
        check(row_share(y, 0.98), f"{path}: no frame at y={y}")
    grid = [float(x) for x in re.findall(r'<line class="(?:day|hour)-grid" x1="([\d.]+)"', svg)]
    check(len(grid) >= 3, f"the SVG has {len(grid)} time grid lines")
    for x in grid:
        # A one-pixel line on a whole x: cairo shades x-1 and x, GDI x alone;
        # two pixels off, there is no line.
        at = int(math.floor(x + 0.5))
        check(column_share(at, 0.9), f"{path}: no grid line at x={x}")
        # Beside the frame, the frame itself is the ink two pixels off.
        beside = [side for side in (at - 2, at + 2) if abs(side - left) > 3 and abs(side - right) > 3]
        check(not any(column_share(side, 0.5) for side in beside), f"{path}: the line at x={x} is wide")
        # A line where there is none fails: halfway to the next hour's line is blank.
        between = int(x + (grid[1] - grid[0]) / 2)
        if between < right - 2:
            check(not column_share(between, 0.5), f"{path}: a line at x={between}, between the grid's")
    hpa = [float(y) for y in re.findall(r'<line class="hpa-grid" x1="[\d.]+" y1="([\d.]+)"', svg)]
    check(hpa, "the SVG has no pressure grid")
    for y in hpa:
        check(row_share(int(math.floor(y + 0.5)), 0.5), f"{path}: no pressure grid line at y={y}")
    # The pressure line's own blue, (24, 70, 160), fills the middle of its stroke.
    blue = sum(1 for y in range(top + 1, bottom) for x in range(left + 1, right)
               if max(abs(a - b) for a, b in zip(pixels[y][x], (24, 70, 160))) <= 12)
    check(blue > 800, f"{path}: {blue} blue pixels of the pressure line in the plot area")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
    return struct.unpack(">II", head[16:24])


def http_answer(url, timeout=10):
    """Status, headers and body bytes of one GET."""
    try:
        with urllib.request.urlopen(url, timeout=timeout) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def barograph_svg(port, query=""):
    """The endpoint's picture, once drawn: 503 with Retry-After until then."""
    deadline = time.monotonic() + 30
    while True:
        status, headers, body = http_answer(f"http://127.0.0.1:{port}/barograph.svg{query}")
        if status == 200:
            check(headers["Content-Type"] == "image/svg+xml; charset=utf-8", f"picture type {headers}")
            return body.decode()
        check(status == 503 and headers["Retry-After"] == "1", f"barograph{query}: {status} {headers}")
        check(time.monotonic() < deadline, f"barograph{query} not drawn in 30 s")
        time.sleep(0.2)


def element(dom, ident):
    """The text of the element with that id in a dumped DOM (no nested tags)."""
    found = re.search(rf'id="{ident}"[^>]*>([^<]*)<', dom)
    check(found, f"no #{ident} in the page:\n{dom}")
    return found[1]


def scenario_page(p):
    """The page at / of watch --serve in Debian's headless Chromium: the
    window's values and words, the sea-level pressure, the weather picture,
    the 3-hour change and the barograph from the log as plot draws it; its
    headers; the values greyed, not dropped, while reads fail; legible at 390
    and 1280 px. Without a log, the barograph of the readings since the start."""
    browser = shutil.which("chromium-headless-shell")
    check(browser, "chromium-headless-shell is not installed (tools/install-deps installs it)")
    d = p.devices
    d.clear()
    work = p.work
    # Six hours a minute apart, falling 1 hPa an hour to 1000.0 hPa now: 3.0 hPa in 3 hours, "falling".
    now = int(time.time())
    log = os.path.join(work, "falling.csv")
    with open(log, "w") as f:
        f.write(HEADER + "\n")
        for t in range(now - 6 * 3600, now - 30, 60):
            pa = 100000 + round((now - t) / 36)
            texts, _ = expected_values(pa, 215)
            f.write(time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t)) + f",{pa}," + ",".join(texts) + "\n")
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    process = p.start("watch", "--json", "--interval", "0.2", "--log", log, "--elevation", "150", "--serve", str(port))
    out = Lines(process, p.encoding)
    try:
        out.wait_for("no barometer", lambda l: '"absent"' in l)
        # No barometer: no reading, and the log as it was, drawn as plot draws it.
        status, headers, body = http_answer(base + "/reading.json")
        check(status == 503 and json.loads(body) == {"event": "absent"}, f"reading while absent: {status} {body!r}")
        for query, words in (("", []), ("?hours=6&t=1", ["--hours", "6"])):
            picture = os.path.join(work, "plot.svg")
            code, _, err = p.run("plot", log, "--elevation", "150", "-o", picture, *words)
            check(code == 0, f"plot {words}: {code} {err}")
            with open(picture, encoding="utf-8", newline="") as f:
                plotted = f.read()
            check(barograph_svg(port, query) == plotted, f"the page's barograph{query} differs from plot {words}")
        for hours in ("0", "-1", "87601", "abc", "nan", "1e9", ""):
            status, _, body = http_answer(base + "/barograph.svg?hours=" + hours)
            check(status == 400, f"hours={hours}: {status} {body!r}")

        # The page's headers, and nothing it loads from anywhere but the reader.
        status, headers, body = http_answer(base + "/")
        page = body.decode()
        check(status == 200 and headers["Content-Type"] == "text/html; charset=utf-8"
              and headers["Content-Security-Policy"] == "default-src 'self'"
              and headers["X-Content-Type-Options"] == "nosniff" and headers["Cache-Control"] == "no-store",
              f"the page's headers:\n{headers}")
        check('<html lang="ru">' in page and '<meta charset="utf-8">' in page, page[:400])
        loads = re.findall(r'(?:src|href)="([^"]*)"', page)
        check(loads and all(u.startswith("/") and not u.startswith("//") for u in loads), f"the page loads {loads}")
        types = {"/page.css": "text/css; charset=utf-8", "/page.js": "text/javascript; charset=utf-8",
                 "/favicon.ico": "image/x-icon", "/weather.ico?name=disconnected": "image/x-icon",
                 "/barograph.svg": "image/svg+xml; charset=utf-8"}
        for path in loads:
            status, headers, body = http_answer(base + path)
            check(status == 200 and headers["Content-Type"] == types[path] and body
                  and headers["X-Content-Type-Options"] == "nosniff" and headers["Cache-Control"] == "no-store",
                  f"{path}: {status}\n{headers}")
        dom = headless(browser, work, base + "/", "--dump-dom")
        check('data-state="absent"' in dom and 'class="values stale"' in dom
              and "Устройство не подключено" in element(dom, "status"), f"the page while absent:\n{dom}")

        # A reading: the page shows what read --json gives, in the window's words.
        d.plug("20-barometer", pascals=100000, tenths=235)
        out.wait_for("a reading", lambda l: "pressure_pa" in l)
        copy = os.path.join(work, "copy.csv")
        shutil.copy(log, copy)
        code, read_out, err = p.run("read", "--json", "--elevation", "150", "--log", copy)
        check(code == 0, f"read: {code} {err}")
        expected = json.loads(read_out)
        status, headers, body = http_answer(base + "/reading.json")
        got = json.loads(body)
        check(status == 200 and headers["Content-Type"] == "application/json", f"reading: {status} {headers}")
        check(got.keys() == expected.keys(), f"/reading.json {sorted(got)} and read --json {sorted(expected)}")
        for key in got:
            if key in ("time", "tendency_3h_hpa"):
                continue
            check(got[key] == expected[key], f"{key}: {got[key]!r}, read --json {expected[key]!r}")
        check(abs(got["tendency_3h_hpa"] - expected["tendency_3h_hpa"]) <= 0.2 and got["tendency_3h"] == "falling",
              f"3-hour change {got} and {expected}")
        values, tendency = expected_values(100000, 235)
        check([str(got[k]) for k in ("pressure_mmhg", "pressure_hpa", "altitude_m", "temperature_c")] == values
              and got["tendency"] == tendency, f"values {got}, expected {values} {tendency}")

        dom = headless(browser, work, base + "/", "--dump-dom")
        reading = json.loads(http_answer(base + "/reading.json")[2])
        shown = [element(dom, i) for i in ("pressure-mmhg", "pressure-hpa", "altitude", "temperature")]
        check(shown == values, f"values shown {shown}, expected {values}")
        sea = [element(dom, "sea-level-mmhg"), element(dom, "sea-level-hpa")]
        check(sea == [f"{reading['pressure_sea_level_mmhg']:.1f}", f"{reading['pressure_sea_level_hpa']:.1f}"],
              f"sea level shown {sea}, read {reading}")
        change = element(dom, "change")
        check(re.fullmatch(r"−\d\.\d гПа, падает", change) and abs(float(change[1:4]) - 3.0) <= 0.2,
              f"3-hour change shown {change!r}")
        weather = {"clear": "Ясно", "partly_cloudy": "Малооблачно", "cloudy": "Облачно",
                   "rain_likely": "Облачно, возможны осадки"}[reading["tendency"]] + " (давление на уровне моря)"
        check(f'src="/weather.ico?name={reading["tendency"]}"' in dom and f'alt="{weather}"' in dom
              and element(dom, "weather-text") == weather, f"weather picture {weather}:\n{dom}")
        check(re.search(r'<time id="time" datetime="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ">\d', dom)
              and element(dom, "status") == "Устройство подключено" and 'class="values"' in dom
              and 'data-state="read"' in dom, f"time and state:\n{dom}")
        check(re.search(r'<img id="barograph" src="/barograph.svg[^"]*"[^>]* alt="Барограф: давление за последние 72 часа',
                        dom) and "<h1>" in dom and "<h2" in dom, f"the barograph and the headings:\n{dom}")
        for width, height in ((390, 844), (1280, 900)):
            shot = os.path.join(work, f"page-{width}.png")
            headless(browser, work, base + "/", f"--screenshot={shot}", f"--window-size={width},{height}")
            check(png_size(shot) == (width, height), f"{shot}: {png_size(shot)}")
            print(f"screenshot {shot}")

        # Live: reads that fail grey the values the page had, and say so;
        # the barometer gone says that, and shows the grey plug.
        live = HeadlessBrowser(browser, os.path.join(work, "live-profile"))
        try:
            live.open(base + "/", 390, 844)
            live.wait_for("the reading", "document.body.dataset.state === 'read' && "
                          "document.getElementById('barograph').naturalWidth > 0 && "
                          "document.getElementById('weather').naturalWidth > 0")
            width = live.evaluate("document.documentElement.scrollWidth")
            check(width <= 390, f"the page is {width} px wide in a 390 px window")
            # WCAG AA: 4.5 to 1 for text, greyed values included.
            ratio, where = json.loads(live.evaluate(LOWEST_CONTRAST))
            check(ratio >= 4.5, f"contrast {ratio:.2f} at {where}")
            d.plug("20-barometer", pascals=100000, tenths=235, switches=("feature read fails",))
            live.wait_for("the failed read", "document.body.dataset.state === 'read_failed'")
            status, _, body = http_answer(base + "/reading.json")
            check(status == 503 and json.loads(body) == {"event": "read_failed"}, f"while reads fail: {body!r}")
            state = live.evaluate("JSON.stringify({value: document.getElementById('pressure-mmhg').textContent, "
                                  "grey: getComputedStyle(document.getElementById('pressure-mmhg')).color, "
                                  "classes: document.getElementById('values').className, "
                                  "status: document.getElementById('status').textContent})")
            state = json.loads(state)
            check(state["value"] == "750.0" and state["classes"] == "values stale"
                  and state["grey"] == "rgb(102, 102, 102)" and "не отвечает" in state["status"],
                  f"the page while reads fail: {state}")
            ratio, where = json.loads(live.evaluate(LOWEST_CONTRAST))
            check(ratio >= 4.5, f"contrast {ratio:.2f} at {where} while reads fail")
            live.screenshot(os.path.join(work, "page-390-read-fails.png"))
            live.size(1280, 900)
            time.sleep(0.5)
            live.screenshot(os.path.join(work, "page-1280-read-fails.png"))
            d.unplug("20-barometer")
            live.wait_for("the unplug", "document.body.dataset.state === 'absent' && "
                          "document.getElementById('weather').getAttribute('src').endsWith('disconnected')")
            check(live.evaluate("document.getElementById('pressure-mmhg').textContent") == "750.0",
                  "the last values stay, greyed")
        finally:
            live.close()
        process.send_signal(signal.SIGINT if p.windows else signal.SIGTERM)
        check(process.wait(timeout=20) == 0, "exit code after a stop")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()

    # No log: the hours held since the start, and the page says so.
    d.plug("20-barometer", pascals=100000, tenths=235)
    port = free_port()
    process = p.start("watch", "--json", "--interval", "0.2", "--serve", str(port))
    try:
        Lines(process, p.encoding).wait_for("a reading", lambda l: "pressure_pa" in l)
        time.sleep(1)
        svg = barograph_svg(port, "?hours=1")
        check('class="pressure"' in svg and ">1000.0 hPa   750.0 mmHg   23.5 °C<" in svg, svg[-1500:])
        dom = headless(browser, work, f"http://127.0.0.1:{port}/", "--dump-dom")
        check("Журнал не ведётся" in element(dom, "barograph-note") and 'data-log="0"' in dom
              and "change-row" in dom and re.search(r'id="change-row" hidden', dom), f"without a log:\n{dom}")
    finally:
        process.send_signal(signal.SIGTERM)
        process.communicate(timeout=30)


def scenario_pressure_offset(p):
    """--pressure-offset corrects the pressure before anything uses it: the
    values, the altitude, the picture, the sea-level pressure and the log;
    anything but hPa from -50 to 50 is refused."""
    d = p.devices
    d.clear()
    # 99920 Pa read; 0.8 hPa up is 100000 Pa: 750.0 mmHg, 110.9 m by the
    # window's formula, the sun behind a cloud.
    d.plug("20-barometer", pascals=99920, tenths=235)
    log = os.path.join(p.work, "offset.csv")
    if os.path.exists(log):
        os.remove(log)
    code, out, err = p.run("read", "--json", "--pressure-offset", "0.8", "--log", log, "--elevation", "300")
    check(code == EXIT_READ, f"read with an offset: {code} {err}")
    o = json.loads(out)
    check(o["pressure_pa"] == 100000 and o["pressure_mmhg"] == 750.0 and o["pressure_hpa"] == 1000.0
          and o["altitude_m"] == 110.9, f"the corrected values: {o}")
    # 100000 Pa at 300 m: 100000 / (1 - 300/44330)^(1/0.190294) = 103632.8 Pa.
    check(o["pressure_sea_level_hpa"] == 1036.3, f"the sea-level pressure from the corrected one: {o}")
    with open(log) as f:
        rows = f.read().splitlines()
    check(rows[0] == "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c"
          and rows[1].endswith(",100000,750.0,1000.0,110.9,23.5"), f"the log keeps the corrected pressure: {rows}")
    code, out, err = p.run("read", "--json", "--pressure-offset", "-1.25")
    check(code == EXIT_READ and json.loads(out)["pressure_pa"] == 99795, f"down by 1.25 hPa: {out} {err}")
    for bad in ("abc", "1e9", "nan", "", "50.01", "-51", "0.123", "1,5"):
        for command in (["read"], ["watch"]):
            code, out, err = p.run(*command, "--pressure-offset", bad)
            check(code == EXIT_USAGE and f"--pressure-offset takes hPa from -50 to 50, with at most two decimals, "
                  f"not \"{bad}\"" in err, f"{command} --pressure-offset {bad!r}: {code} {err!r}")


def scenario_fall_warning(p):
    """A fast fall is told once, with its change, and its end once the fall
    has eased; read --json carries the state; off tells nothing."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=99800, tenths=235)
    header = "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n"
    now = int(time.time())

    def write_log(path, pascals_at):
        with open(path, "w") as f:
            f.write(header)
            for t in range(now - 4 * 3600, now - 30, 60):
                pa = pascals_at(t)
                f.write(f"{time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(t))},{pa},{pa * 0.0075004:.1f},"
                        f"{pa / 100:.1f},0.0,23.5\n")

    # 1003.0 hPa until three and a half hours ago, 998.0 for the last half
    # hour: down 5.0 hPa in three hours, the reading at 998.0 too.
    falling = os.path.join(p.work, "falling.csv")
    flat = os.path.join(p.work, "flat.csv")
    write_log(falling, lambda t: 100300 if t < now - 1800 else 99800)
    write_log(flat, lambda t: 99800)

    for log, option, want in ((falling, [], True), (flat, [], False), (falling, ["--fall-warning", "6"], False),
                              (falling, ["--fall-warning", "off"], None)):
        code, out, err = p.run("read", "--json", "--log", log, *option)
        o = json.loads(out) if code == EXIT_READ else {}
        check(code == EXIT_READ and o.get("pressure_falling_fast", "absent") == (want if want is not None else "absent"),
              f"read --json --log {os.path.basename(log)} {option}: {out} {err}")
    code, out, err = p.run("read", "--log", falling, "--fall-warning", "abc")
    check(code == EXIT_USAGE and "--fall-warning takes a fall in hPa from 0.1 to 50.0 or off, not \"abc\"" in err,
          f"a bad threshold: {code} {err!r}")

    # The text line, once.
    write_log(falling, lambda t: 100300 if t < now - 1800 else 99800)
    process = subprocess.Popen(p.command(["watch", "--interval", "0.1", "--log", falling]), env=p.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        lines = Lines(process, p.encoding)
        lines.wait_for("the warning's line", lambda l: l.endswith(" the pressure is falling fast: -5.0 hPa in 3 hours"))
    finally:
        process.send_signal(signal.SIGINT)
        process.wait(timeout=10)

    # As events: one fast fall; readings carry the state; the pressure comes
    # back and the minute's mean with it, so the fall eases, once.
    write_log(falling, lambda t: 100300 if t < now - 1800 else 99800)
    process = subprocess.Popen(p.command(["watch", "--json", "--interval", "0.1", "--log", falling]), env=p.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        lines = Lines(process, p.encoding)
        i = lines.wait_for("the fast fall", lambda l: '"event":"pressure_falling_fast"' in l)
        check(json.loads(lines.lines[i]).get("tendency_3h_hpa") == -5.0, f"the event's change: {lines.lines[i]}")
        j = lines.wait_for("a reading after it", lambda l: '"pressure_pa"' in l)
        check(json.loads(lines.lines[j]).get("pressure_falling_fast") is True, f"the state: {lines.lines[j]}")
        d.plug("20-barometer", pascals=100400, tenths=235)
        k = lines.wait_for("the fall eased", lambda l: '"event":"pressure_falling_eased"' in l, timeout=30)
        eased = json.loads(lines.lines[k])
        check(eased["tendency_3h_hpa"] > -2.0, f"eased at {eased}")
        m = lines.wait_for("a reading after the end", lambda l: '"pressure_pa"' in l)
        check(json.loads(lines.lines[m]).get("pressure_falling_fast") is False, f"the state: {lines.lines[m]}")
        events = [line for line in lines.lines if '"event":"pressure_falling' in line]
        check(len(events) == 2, f"one warning and one end, not a flood: {events}")
    finally:
        process.send_signal(signal.SIGINT)
        check(process.wait(timeout=10) == 0, "exit code after SIGINT")


def small_log(p, name):
    """A log of two rows an hour ago, for plot."""
    path = os.path.join(p.work, name)
    hour_ago = time.strftime("%Y-%m-%dT%H:%M", time.gmtime(time.time() - 3600))
    with open(path, "w", newline="\n") as f:
        f.write(f"{HEADER}\n{hour_ago}:00Z,100000,750.0,1000.0,110.9,23.5\n{hour_ago}:30Z,100010,750.1,1000.1,110.1,23.5\n")
    return path


def scenario_not_a_log(p):
    """A FIFO, a device or a folder as the log is refused at once with exit
    1 and what it is, by watch, read, plot and the window; no open waits on
    a FIFO without a writer, none reads /dev/zero for ever."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    folder = os.path.join(p.work, "folder.csv")
    os.makedirs(folder)
    if p.windows:
        names = [("NUL", "a device"), (folder, "a folder")]
    else:
        fifo = os.path.join(p.work, "fifo.csv")
        os.mkfifo(fifo)
        names = [(fifo, "a FIFO"), ("/dev/zero", "a character device"), (folder, "a folder")]
    window = [loader_for(p.args.window), p.args.window] if p.windows else [p.args.window]
    for name, what in names:
        shown = "Z:" + name.replace("/", "\\") if p.windows and name.startswith("/") else name
        said = f"{shown}: it is {what}, not a log file"
        for words, message in ((["watch", "--interval", "0.1", "--log", shown], f"{p.name}: cannot log to {said}\n"),
                               (["read", "--log", shown], f"{p.name}: cannot log to {said}\n"),
                               (["plot", shown], f"{p.name} plot: cannot open {said}\n")):
            started = time.monotonic()
            rc, out, err = p.run(*words, timeout=30)
            check(rc == EXIT_FAILURE and err == message and out == "",
                  f"{words}: {rc} {out!r} {err!r}, expected {message!r}")
            check(time.monotonic() - started < 20, f"{words} took {time.monotonic() - started:.1f} s")
        # The window: no message box on Windows, only its exit code.
        result = subprocess.run(window + ["--log", shown], env=p.env(), capture_output=True, timeout=30)
        err = result.stderr.decode(errors="replace")
        check(result.returncode == EXIT_FAILURE and (p.windows or err == f"usb-barometer: cannot log to {said}\n"),
              f"the window with --log {shown}: {result.returncode} {err!r}")
    if not p.windows:
        check(stat.S_ISFIFO(os.stat(fifo).st_mode), "the FIFO is no longer one")
    check(os.listdir(folder) == [], "something was written into the folder")


def scenario_plot_targets(p):
    """plot -o onto a FIFO, a device or standard output writes to it as it
    stands; -o - is standard output; a full disk is said as one. In a folder
    others may write to, what they plant under the names the picture's
    file beside it once had (the target's name and the process number) is
    neither followed nor written, and the picture's mode is the umask's."""
    log = small_log(p, "small.csv")
    rc, out, err = p.run("plot", log, "--hours", "2", "-o", "-")
    check(rc == 0 and out.startswith("<?xml") and out.rstrip().endswith("</svg>") and err == "",
          f"-o -: {rc} {err!r} {out[:80]!r}")
    check(not os.path.exists(os.path.join(p.work, "-")), "-o - made a file")
    if p.windows:
        rc, out, err = p.run("plot", log, "-o", "NUL")
        check(rc == 0 and out == "" and err == "", f"-o NUL: {rc} {out!r} {err!r}")
        return
    # Standard output by its name in /dev: nothing is made beside it there.
    rc, out, err = p.run("plot", log, "--hours", "2", "-o", "/dev/stdout")
    check(rc == 0 and out.startswith("<?xml") and err == "", f"-o /dev/stdout: {rc} {err!r}")
    check(stat.S_ISCHR(os.lstat("/dev/null").st_mode) and os.path.islink("/dev/stdout")
          and not [n for n in os.listdir("/dev") if ".part" in n], "a file beside /dev/stdout")
    # A FIFO, read from its other end; its name needs no .svg.
    for name, start in (("picture", b"<?xml"), ("picture.png", b"\x89PNG\r\n\x1a\n")):
        fifo = os.path.join(p.work, name)
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
        reader.start()
        rc, out, err = p.run("plot", log, "--hours", "2", "-o", fifo, timeout=30)
        reader.join(timeout=30)
        check(rc == 0 and err == "" and got and got[0].startswith(start), f"-o FIFO {name}: {rc} {err!r}")
        check(stat.S_ISFIFO(os.lstat(fifo).st_mode) and os.listdir(p.work).count(name) == 1
              and not [n for n in os.listdir(p.work) if ".part" in n], f"the FIFO {name} was replaced")
    # A full disk, named and as standard output.
    rc, out, err = p.run("plot", log, "-o", "/dev/full")
    check(rc == 3 and err == f"{p.name} plot: cannot write /dev/full: the disk is full\n", f"/dev/full: {rc} {err!r}")
    with open("/dev/full", "wb") as full:
        result = subprocess.run(p.command(["plot", log]), env=p.env(), stdout=full, stderr=subprocess.PIPE, timeout=60)
    err = result.stderr.decode()
    check(result.returncode == 3 and err == f"{p.name} plot: cannot write the picture to standard output: "
          "the disk is full\n", f"> /dev/full: {result.returncode} {err!r}")

    # A folder like /tmp; the victim is a file of the user's, out of reach
    # of the others but through a link.
    shared = os.path.join(p.work, "shared")
    os.makedirs(shared)
    os.chmod(shared, 0o1777)
    victim = os.path.join(p.work, "victim")
    with open(victim, "w") as f:
        f.write("precious\n")
    target = os.path.join(shared, "out.svg")
    # The next process numbers, as anyone can guess them: every other one a
    # link to the victim, the others a file of the neighbour's.
    with open("/proc/sys/kernel/ns_last_pid") as f:
        last = int(f.read())
    planted = {}
    for pid in range(last + 1, last + 400):
        name = f"{target}.part-{pid}"
        if pid % 2:
            os.symlink(victim, name)
        else:
            with open(name, "w") as f:
                f.write("the neighbour's\n")
        planted[name] = pid % 2
    for mask, mode in ((0o022, 0o644), (0o027, 0o640), (0o077, 0o600)):
        result = subprocess.run(p.command(["plot", log, "--hours", "2", "-o", target]), env=p.env(),
                                capture_output=True, timeout=60, preexec_fn=lambda: os.umask(mask))
        check(result.returncode == 0 and result.stderr == b"", f"plot in the shared folder: {result}")
        with open(target) as f:
            check(f.read().startswith("<?xml"), "the target is no SVG")
        check(stat.S_IMODE(os.lstat(target).st_mode) == mode and not os.path.islink(target),
              f"umask {mask:o}: mode {stat.S_IMODE(os.lstat(target).st_mode):o}, expected {mode:o}")
    with open(victim) as f:
        check(f.read() == "precious\n", "the victim was written through a planted link")
    for name, is_link in planted.items():
        if is_link:
            check(os.readlink(name) == victim, f"{name} is no longer the planted link")
        else:
            with open(name) as f:
                check(f.read() == "the neighbour's\n", f"{name} was written")
    left = sorted(set(os.listdir(shared)) - {os.path.basename(n) for n in planted})
    check(left == ["out.svg"], f"left in the folder: {left}")


def scenario_watch_reader_gone(p):
    """watch | head -2: once head has gone, watch ends at once and quietly
    with exit 0, its log whole and synced after the failed write (Linux:
    seen by strace, which also sees Ctrl-C taken before the log is opened)."""
    d = p.devices
    d.clear()
    d.plug("20-barometer", pascals=100000, tenths=235)
    log = os.path.join(p.work, "gone.csv")
    trace = os.path.join(p.work, "watch.trace")
    words = p.command(["watch", "--interval", "0.05", "--log", log])
    if not p.windows:
        words = ["strace", "-f", "-qq", "-e", "trace=openat,write,fsync,close,rt_sigaction", "-o", trace] + words
    watch = subprocess.Popen(words, env=p.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    head = subprocess.Popen(["head", "-2"], stdin=watch.stdout, stdout=subprocess.PIPE)
    watch.stdout.close()
    try:
        shown = head.communicate(timeout=60)[0].decode(p.encoding).replace("\r\n", "\n").splitlines()
        rc = watch.wait(timeout=30)
    finally:
        for process in (watch, head):
            if process.poll() is None:
                process.kill()
                process.wait()
    err = watch.stderr.read().decode(errors="replace")
    check(rc == 0 and err == "", f"watch after head left: {rc} {err!r}")
    check(len(shown) == 2 and all("мм рт. ст." in line for line in shown), f"head got {shown}")
    with open(log, encoding="utf-8") as f:
        rows = log_lines(f.read())
    # Each row is on its way to the disk before its line is shown.
    check(len(rows) >= 3, f"{len(rows)} rows for the two lines shown and the one that failed")
    if p.windows:
        return
    # Each call whole, in the order the calls ended, whatever thread made it.
    calls, pending = [], {}
    with open(trace) as f:
        for line in f.read().splitlines():
            pid, call = line.split(None, 1)
            if call.endswith("<unfinished ...>"):
                pending[pid] = call[:-len("<unfinished ...>")]
            elif call.startswith("<... "):
                calls.append(pending.pop(pid, "") + call.split("resumed>", 1)[1])
            else:
                calls.append(call)
    opened = [re.search(r"= (\d+)$", c) for c in calls
              if c.startswith("openat(") and f'"{log}"' in c and "O_APPEND" in c]
    check(opened and opened[-1], f"the log's open is not in the trace: {calls[-20:]}")
    fd = opened[-1][1]
    # Ctrl-C is taken before any file is opened.
    handled = [i for i, c in enumerate(calls) if c.startswith("rt_sigaction(SIGINT, {sa_handler=0x")]
    first_open = min(i for i, c in enumerate(calls) if c.startswith("openat(") and f'"{log}"' in c)
    check(handled and handled[0] < first_open, "the log was opened before Ctrl-C was taken")
    broken = [i for i, c in enumerate(calls) if c.startswith("write(1,") and "EPIPE" in c]
    check(len(broken) == 1, f"{len(broken)} writes to the pipe failed: {calls[-20:]}")
    after = calls[broken[0] + 1:]
    synced = [i for i, c in enumerate(after) if c.startswith(f"fsync({fd})") and c.endswith("= 0")]
    closed = [i for i, c in enumerate(after) if c.startswith(f"close({fd})")]
    check(synced and closed and synced[0] < closed[0], f"the log is not synced, then closed: {after}")
    check(not [c for c in after if c.startswith("write(1,") or c.startswith("write(2,")], f"written after: {after}")


SCENARIOS = {name[len("scenario_"):]: f for name, f in globals().items() if name.startswith("scenario_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim-library")
    parser.add_argument("--sim-dlls", nargs=2)
    parser.add_argument("--system-folder", default="system32",
                        help="where the simulators go: system32, or syswow64 for a 32-bit program")
    parser.add_argument("--prefix")
    parser.add_argument("--window", help="the window program, for with_window")
    parser.add_argument("--broker-dir", help="where Debian's mosquitto is unpacked, for mqtt")
    parser.add_argument("--mqtt-call-fails", help="the library that makes publishing fail, for mqtt")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.join(args.work, args.scenario)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    program = Program(args, work)
    try:
        SCENARIOS[args.scenario](program)
    except Failure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        program.finish()
    print(f"{args.scenario}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
