#!/usr/bin/env python3
"""End-to-end tests of UsbBarometer.exe: the real program under Wine, in a
Wine virtual desktop on an Xvfb display of its own, with simulated devices
(hid.dll and setupapi.dll replaced in the test prefix's system folder).

One scenario per run:  e2e_win.py SCENARIO --program ... (see --help).
The window is read from outside by e2e_win_probe.exe, the picture from
screenshots of the display; the simulator logs every lookup and feature read
into sim.log in the device folder.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

DESKTOP_WIDTH, DESKTOP_HEIGHT = 640, 480
from wine_loader import LOADER, SERVER, loader_for

# Win32 constants the checks need.
WS_VISIBLE, WS_CLIPSIBLINGS = 0x10000000, 0x04000000
WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX = 0x00C00000, 0x00080000, 0x00020000
WS_CHILD, WS_GROUP, WS_POPUP = 0x40000000, 0x00020000, 0x80000000
SS_RIGHT, SS_NOTIFY, SS_NOPREFIX = 0x2, 0x100, 0x80
WS_EX_CLIENTEDGE, WS_EX_WINDOWEDGE, WS_EX_TOPMOST = 0x200, 0x100, 0x8
TTS_ALWAYSTIP, TTS_NOPREFIX = 0x1, 0x2
TTF_IDISHWND, TTF_SUBCLASS = 0x1, 0x10
ERROR_DEVICE_NOT_CONNECTED = 1167

# Icon slots.
DISCONNECTED, CONNECTED, CLEAR, PARTLY_CLOUDY, CLOUDY, RAIN_LIKELY = range(6)

POLL_WAIT = 6.0  # seconds allowed for something the next poll or two must show


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- what the program is to show ---------------------------------------------
# The texts, rectangles, centring cases and readings come from the table
# written out by hand in tests/expected_look.h, which the probe prints.


class Session:
    """One run of the program in a fresh device folder."""

    def __init__(self, args, scenario):
        self.args = args
        self.expected = None
        # The simulators in the system folder, never Wine's own modules.
        self.overrides = "hid,setupapi=n,b;mscoree,mshtml="
        self.base = os.path.join(args.work, scenario)
        shutil.rmtree(self.base, ignore_errors=True)
        self.app = os.path.join(self.base, "app")
        self.sim = os.path.join(self.base, "devices")
        os.makedirs(self.app)
        os.makedirs(self.sim)
        self.program = os.path.join(self.app, "UsbBarometer.exe")
        shutil.copy(args.program, self.program)
        # The decoy lies next to the program in every scenario.
        shutil.copy(args.decoy, os.path.join(self.app, "hid.dll"))
        self.xvfb = None
        self.process = None
        self.pictures = None
        self.shots = 0

    # --- set-up and tear-down

    def prepare_prefix(self):
        subprocess.run([os.path.join(os.path.dirname(__file__), "wine_prefix_win"), self.args.prefix,
                        f"{DESKTOP_WIDTH}x{DESKTOP_HEIGHT}"], check=True)
        if self.args.dpi:
            # The display's DPI, read by Wine's processes as they start; the
            # scenarios with a DPI share one prefix and set it each time.
            plain = dict(os.environ, WINEPREFIX=self.args.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            subprocess.run([LOADER, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                            "/d", str(self.args.dpi), "/f"], env=plain, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True, timeout=120)
            subprocess.run([SERVER, "-w"], env=plain, check=True, timeout=120)
        system = os.path.join(self.args.prefix, "drive_c", "windows", self.args.system_folder)
        for dll in self.args.simulator:
            shutil.copy(dll, os.path.join(system, os.path.basename(dll)))

    def replace_system_module(self, dll):
        system = os.path.join(self.args.prefix, "drive_c", "windows", self.args.system_folder)
        shutil.copy(dll, os.path.join(system, os.path.basename(dll)))

    def start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{DESKTOP_WIDTH}x{DESKTOP_HEIGHT}x24",
             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        check(number, "Xvfb did not start")
        self.display = ":" + number

    def start_wine(self):
        """Brings Wine's own services and the desktop up before the simulator
        is chosen: they load setupapi.dll too, and must get Wine's."""
        plain = self.env(WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run([SERVER, "-p"], env=plain, check=True)
        subprocess.run([LOADER, "wineboot"], env=plain, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
        self.snapshot()
        self.expected = self.probe("expected")

    def reading(self, name):
        return self.expected["readings"][name]

    def env(self, **extra):
        env = dict(os.environ)
        env.update({
            "WINEPREFIX": self.args.prefix,
            "DISPLAY": self.display,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": self.overrides,
            "BAROMETER_SIM_DIR": self.sim,
        })
        env.update(extra)
        return env

    def start_program(self, *args, **env):
        self.process = subprocess.Popen([loader_for(self.program), self.program, *args], env=self.env(**env),
                                        cwd=self.base, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def finish(self):
        if self.xvfb:
            subprocess.run([SERVER, "-k"], env=self.env(), stderr=subprocess.DEVNULL)
            if self.process and self.process.poll() is None:
                self.process.kill()
            self.xvfb.terminate()
            self.xvfb.wait()

    # --- looking at the program

    def probe(self, *command):
        # On a loaded machine a Wine process now and then never gets going;
        # a probe that stays stuck three times over is a real failure.
        for attempt in range(3):
            try:
                result = subprocess.run([loader_for(self.args.probe), self.args.probe, *command],
                                        env=self.env(WINEDLLOVERRIDES="mscoree,mshtml="), capture_output=True,
                                        timeout=20)
                break
            except subprocess.TimeoutExpired:
                if attempt == 2:
                    raise Failure(f"probe {' '.join(command)} did not finish in 3 tries of 20 s")
        check(result.returncode == 0, f"probe {' '.join(command)} failed: {result.stderr.decode(errors='replace')}")
        return json.loads(result.stdout.decode("utf-8"))

    def snapshot(self):
        return self.probe("snapshot")

    def wait_for(self, what, condition, timeout=POLL_WAIT):
        """Polls the window until condition(snapshot) holds."""
        deadline = time.monotonic() + timeout
        while True:
            snap = self.snapshot()
            if snap.get("window") and condition(snap):
                return snap
            if time.monotonic() > deadline:
                raise Failure(f"timed out waiting for {what}; last snapshot:\n{json.dumps(snap, ensure_ascii=False)}")
            time.sleep(0.1)

    def wait_for_window(self):
        return self.wait_for("the main window with its picture",
                             lambda s: s["window"]["visible"] and len(s["controls"]) == 13 and s["view_icon"] != 0,
                             timeout=30)

    def sim_log(self):
        try:
            with open(os.path.join(self.sim, "sim.log"), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def lookups(self):
        """The window as each lookup found it: fields, view and icon sizes, tooltip."""
        found = []
        for line in self.sim_log():
            if not line.startswith("lookup"):
                continue
            m = re.match(r"lookup (\d+) t=(\d+) ticks=(\d+|unknown) open-sets=(\d+) (?:window=none|fields=(.*?) "
                         r"view=(\S+) icon=(\S+) default-font=(\d+) tooltip=(.*))$", line)
            check(m, f"unreadable line in sim.log: {line}")
            found.append({"number": int(m[1]), "ms": int(m[2]), "ticks": int(m[3]) if m[3] != "unknown" else None,
                          "open_sets": int(m[4]), "fields": m[5].split("|") if m[5] is not None else None,
                          "view": m[6], "icon": m[7], "default_font": int(m[8] or 0), "tooltip": m[9]})
        return found

    def ticks(self):
        return [line for line in self.sim_log() if line.startswith("tick ")]

    def feature_reads(self):
        return [line for line in self.sim_log() if line.startswith("feature")]

    def wait_for_lookups(self, count, timeout=POLL_WAIT):
        """Waits until the simulator has seen count more lookups than now."""
        target = len(self.lookups()) + count
        deadline = time.monotonic() + timeout
        while len(self.lookups()) < target:
            check(time.monotonic() < deadline, f"the program stopped polling: {len(self.lookups())} lookups")
            time.sleep(0.1)

    def screenshot(self):
        data = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                              capture_output=True, check=True).stdout
        check(len(data) == DESKTOP_WIDTH * DESKTOP_HEIGHT * 3, "screenshot of unexpected size")
        return data

    def save_screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True)

    # --- devices

    def plug(self, name, reading=None, vendor=0x2015, product=0x0802, switches=()):
        lines = [f"vendor {vendor:04x}", f"product {product:04x}", "version 0100"]
        if reading is not None:
            lines.append("report " + reading["report"])
        lines += list(switches)
        temporary = os.path.join(self.sim, name + ".tmp")
        with open(temporary, "w") as f:
            f.write("\n".join(lines) + "\n")
        # A poll never sees half a file.
        os.replace(temporary, os.path.join(self.sim, name + ".dev"))

    def unplug(self, name):
        os.remove(os.path.join(self.sim, name + ".dev"))

    # --- checks

    def value_fields(self, snap):
        by_id = {c["id"]: c for c in snap["controls"]}
        return [by_id[n]["text"] for n in (1, 4, 7, 10)]

    def view_size(self, snap):
        r = {c["id"]: c for c in snap["controls"]}[12]["rect"]
        return (r[2] - r[0], r[3] - r[1])

    def expect_tooltip(self, snap, text):
        tip = snap["tooltip"]
        check(tip["controls"] == 1, f"{tip['controls']} tooltip controls instead of one")
        check(tip.get("tools") == 1, f"the tooltip has {tip.get('tools')} tools instead of one")
        check(tip.get("text") == text, f"tooltip reads {tip.get('text')!r}, expected {text!r}")

    def expected_picture(self, slot):
        if self.pictures is None:
            self.pictures = self.probe("pictures")
        return self.pictures["slots"][slot], tuple(self.pictures["face"])

    def picture_matches(self, snap, slot, corner=(192, 80), square=32):
        """Whether the square under the view shows exactly slot's picture at
        its corner, over plain button face everywhere else."""
        picture, face = self.expected_picture(slot)
        check(picture is not None, f"status icon {slot} did not load")
        width, height = picture["size"]
        rgb = bytes.fromhex(picture["rgb"])
        shot = self.screenshot()
        ox, oy = snap["window"]["origin"]
        cx, cy = corner
        for y in range(square):
            for x in range(square):
                sx, sy = ox + cx + x, oy + cy + y
                got = shot[(sy * DESKTOP_WIDTH + sx) * 3:(sy * DESKTOP_WIDTH + sx) * 3 + 3]
                want = rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] if x < width and y < height else bytes(face)
                if any(abs(a - b) > 2 for a, b in zip(got, want)):
                    return False, f"pixel ({cx + x},{cy + y}) is {tuple(got)}, expected {tuple(want)}"
        return True, ""

    def expect_picture(self, slot, timeout=3.0, **where):
        """The screen catches up with the window a moment after it paints."""
        deadline = time.monotonic() + timeout
        while True:
            snap = self.snapshot()
            ok, why = self.picture_matches(snap, slot, **where)
            if ok:
                return
            if time.monotonic() > deadline:
                self.keep_screenshot(f"picture-{slot}")
                raise Failure(f"the status picture is not icon {slot}: {why}")
            time.sleep(0.1)

    def keep_screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.base, f"{self.shots:02d}-{label}.png")
        self.save_screenshot(path)
        print(f"screenshot: {path}")

    def keep_window_screenshot(self, snap, label):
        """The window alone, frame and all, as the README shows it."""
        left, top, right, bottom = snap["window"]["rect"]
        path = os.path.join(self.base, f"window-{label}.png")
        subprocess.run(["import", "-display", self.display, "-window", "root", "-crop",
                        f"{right - left}x{bottom - top}+{left}+{top}", "+repage", path], check=True)
        print(f"screenshot: {path}")

    def expect_reading(self, reading):
        """Waits for the reading's four texts, then checks picture and tooltip."""
        texts = reading["texts"]
        snap = self.wait_for(f"the values {texts}", lambda s: self.value_fields(s) == texts)
        size = 32 if reading["slot"] == CLOUDY else 24
        check(self.view_size(snap) == (size, size), f"view is {self.view_size(snap)}, expected {size} x {size}")
        self.expect_tooltip(snap, reading["tooltip"])
        self.expect_picture(reading["slot"])
        return snap

    def expect_disconnected(self):
        snap = self.wait_for("empty value fields", lambda s: self.value_fields(s) == ["", "", "", ""])
        check(self.view_size(snap) == (24, 24), f"view is {self.view_size(snap)} while disconnected")
        self.expect_tooltip(snap, self.expected["not_connected"])
        self.expect_picture(DISCONNECTED)
        return snap

    def hover(self, snap, x, y):
        """Rests the mouse on a point of the client area."""
        ox, oy = snap["window"]["origin"]
        env = dict(os.environ, DISPLAY=self.display)
        # Two moves, so the window sees the pointer arrive and then move.
        for dx in (0, 1):
            subprocess.run(["xdotool", "mousemove", str(ox + x + dx), str(oy + y)], env=env, check=True)
            time.sleep(0.1)

    def close_and_expect_exit_code_0(self):
        result = self.probe("close", "10000")
        check(result["closed"], f"the program did not end after WM_CLOSE: {result}")
        check(result["exit_code"] == 0, f"exit code {result['exit_code']}")
        self.process.wait(timeout=30)
        check(self.process.returncode == 0, f"wine returned {self.process.returncode}")
        check(not os.path.exists(os.path.join(self.sim, "decoy-loaded")), "the hid.dll next to the program was loaded")
        check(all(l["open_sets"] == 0 for l in self.lookups()),
              "a device information set was left open by a lookup")


# --- scenarios --------------------------------------------------------------

def started_without_device(s):
    s.start_program()
    snap = s.wait_for_window()
    window = snap["window"]

    expected = s.expected
    check(window["title"] == expected["title"], f"title {window['title']!r}")
    check(window["style"] & ~(WS_VISIBLE | WS_CLIPSIBLINGS) == WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
          f"window style {window['style']:#x}")
    check(window["exstyle"] & ~WS_EX_WINDOWEDGE == 0, f"extended style {window['exstyle']:#x}")
    check(window["client"] == expected["client"], f"client area {window['client']}")
    left, top, right, bottom = window["rect"]
    width, height = right - left, bottom - top
    check(tuple(snap["screen"]) == (DESKTOP_WIDTH, DESKTOP_HEIGHT), f"screen {snap['screen']}")
    places = [c[4:] for c in expected["centring"] if c[:4] == [DESKTOP_WIDTH, DESKTOP_HEIGHT, width, height]]
    check(places, f"no centring case for a {width} x {height} window")
    check([left, top] == places[0], f"window at {left},{top} with size {width} x {height}, expected {places[0]}")

    check([c["id"] for c in snap["controls"]] == list(range(13)), "controls missing or out of order")
    for control, want in zip(snap["controls"], expected["controls"]):
        n = control["id"]
        check(control["class"].lower() == "static", f"control {n} is a {control['class']}")
        check(control["rect"] == want["rect"], f"control {n} at {control['rect']}, expected {want['rect']}")
        check(control["text"] == want["text"], f"control {n} reads {control['text']!r}")
        if want["kind"] == "ValueField":
            check(control["style"] == WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX | SS_RIGHT, f"field {n} style")
            check(control["exstyle"] == WS_EX_CLIENTEDGE, f"field {n} extended style")
        elif want["kind"] == "Label":
            check(control["style"] == WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX, f"label {n} style")
            check(control["exstyle"] == 0, f"label {n} extended style")
        else:
            check(control["style"] == WS_CHILD | WS_VISIBLE | SS_NOTIFY, f"view style {control['style']:#x}")

    tip = snap["tooltip"]
    check(tip.get("style", 0) & (WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP) == WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
          f"tooltip style {tip.get('style', 0):#x}")
    check(tip.get("exstyle", 0) & WS_EX_TOPMOST, "the tooltip is not topmost")
    check(tip.get("flags", 0) & (TTF_IDISHWND | TTF_SUBCLASS) == TTF_IDISHWND | TTF_SUBCLASS,
          f"tool flags {tip.get('flags', 0):#x}")
    check(tip.get("tool_window") == window["handle"], "the tool does not belong to the main window")
    check(tip.get("tool_id") == snap["controls"][12]["handle"], "the tool is not the image view")
    check(snap["view_icon"] == snap["view_icon_by_geticon"], "STM_GETIMAGE and STM_GETICON disagree")

    s.expect_disconnected()
    # Polling goes on once a second with nothing plugged in, and nothing changes.
    s.wait_for_lookups(2)
    s.expect_disconnected()
    lookups = s.lookups()
    check(all(l["default_font"] == 13 for l in lookups), "not every control has the default GUI font")
    # One poll by start-up itself, then exactly one per tick of the timer.
    check([l["ticks"] for l in lookups] == list(range(len(lookups))), f"polls and ticks: {lookups}")
    s.keep_screenshot("without-device")
    s.close_and_expect_exit_code_0()


def plugged_in_at_start(s):
    reading = s.reading("cloudy")
    # Interfaces ahead of the barometer: one that cannot be opened, one whose
    # attributes fail, and a device of another vendor.
    s.plug("10-keyboard", vendor=0x046D, product=0xC31C, switches=["open fails"])
    s.plug("20-broken", switches=["attributes fail"])
    s.plug("30-mouse", vendor=0x046D, product=0xC077)
    s.plug("40-barometer", reading)
    s.start_program()
    s.wait_for_window()
    s.expect_reading(reading)

    # Start-up polled once itself, before the timer's first tick: presence
    # and open found the window still empty, and when the first tick's poll
    # began, the values and the clouds were on screen already.
    s.wait_for("a poll of the first tick", lambda snap: any(l["ticks"] == 1 for l in s.lookups()))
    lookups = s.lookups()
    check(all(l["ticks"] is not None for l in lookups), "the simulator could not count the timer's ticks")
    direct = [l for l in lookups if l["ticks"] == 0]
    check(len(direct) == 2, f"start-up's own poll made {len(direct)} lookups instead of presence and open")
    check(all(l["fields"] == ["", "", "", ""] and l["icon"] == "24x24" for l in direct),
          f"before start-up's poll the window showed {direct}")
    tick = next(l for l in lookups if l["ticks"] == 1)
    check(tick["fields"] == reading["texts"], f"the first tick found {tick['fields']}")
    check(tick["icon"] == "32x32" and tick["view"] == "32x32", f"the first tick found the picture {tick}")
    check(tick["tooltip"] == reading["tooltip"], f"the first tick found the tooltip {tick['tooltip']!r}")

    # The tip shows when the mouse rests on the view, also on the part of
    # the clouds beyond the 24 x 24 square.
    snap = s.snapshot()
    s.hover(snap, 192 + 29, 80 + 29)
    s.wait_for("the tooltip on screen",
               lambda snap: snap["tooltip"].get("visible") and snap["tooltip"].get("shown_text") == reading["tooltip"])
    s.keep_screenshot("tooltip")
    s.close_and_expect_exit_code_0()


def plugged_in_while_running(s):
    s.start_program()
    s.wait_for_window()
    s.expect_disconnected()
    s.wait_for_lookups(1)
    reading = s.reading("rain_likely")
    s.plug("20-barometer", reading)
    s.expect_reading(reading)
    # The connect, the read and the tendency happen in one poll: no poll ever
    # began with the connected plug on screen.
    s.wait_for_lookups(1)
    seen = [l["tooltip"] for l in s.lookups()]
    check(s.expected["connected"] not in seen, f"a poll began with the connected plug shown: {seen}")
    s.close_and_expect_exit_code_0()


def picture_follows_pressure(s):
    steps = ["partly_cloudy", "cloudy", "clear", "cloudy", "rain_likely"]
    s.plug("20-barometer", s.reading(steps[0]))
    s.start_program()
    s.wait_for_window()
    for step in steps:
        s.plug("20-barometer", s.reading(step))
        s.expect_reading(s.reading(step))
    s.keep_screenshot("rain-likely")
    s.close_and_expect_exit_code_0()


def sea_level_with_elevation(s):
    # 98000 Pa at 300 m, by bc: 98000 / (1 - 300/44330)^(1/0.190294) = 101560.16 Pa,
    # 761.742 mmHg: the pressure rows at sea level, the sun behind a cloud
    # instead of the rain cloud, and the altitude as measured.
    # Without the option the same report shows 735.0, 980.0 and rain.
    s.plug("20-barometer", {"report": "00 eb 00 d0 7e 01 00 00 00"})  # 98000 Pa, 23.5 degrees
    s.start_program("--elevation", "300")
    s.wait_for_window()
    s.expect_reading({"texts": ["761.7", "1015.6", "280.6", "23.5"], "slot": PARTLY_CLOUDY,
                      "tooltip": "Малооблачно (давление на уровне моря)"})
    s.keep_screenshot("sea-level")
    s.close_and_expect_exit_code_0()
    # An elevation out of range ends the program with the usage code, no window.
    s.start_program("--elevation", "9001")
    check(s.process.wait(timeout=60) == 2, "--elevation 9001 did not end with exit code 2")


def unplug_empties_fields(s):
    reading = s.reading("clear")
    s.plug("20-barometer", reading)
    s.start_program()
    s.wait_for_window()
    s.expect_reading(reading)
    s.unplug("20-barometer")
    s.expect_disconnected()
    # Plugged in again with the same weather: the picture comes back.
    s.plug("20-barometer", reading)
    s.expect_reading(reading)
    s.close_and_expect_exit_code_0()


def failing_read_keeps_values(s):
    reading = s.reading("partly_cloudy")
    s.plug("20-barometer", reading)
    s.start_program()
    s.wait_for_window()
    s.expect_reading(reading)

    # Another reading behind a failing feature read: nothing may change.
    failed_before = sum("failed" in r for r in s.feature_reads())
    other = s.reading("cloudy")
    s.plug("20-barometer", other, switches=["feature read fails"])
    deadline = time.monotonic() + POLL_WAIT
    while sum("failed" in r for r in s.feature_reads()) < failed_before + 2:
        check(time.monotonic() < deadline, f"no failed reads: {s.feature_reads()[-3:]}")
        time.sleep(0.1)
    s.wait_for_lookups(1)
    snap = s.snapshot()
    check(s.value_fields(snap) == reading["texts"], f"values changed to {s.value_fields(snap)}")
    check(s.view_size(snap) == (24, 24), "the picture changed size")
    s.expect_tooltip(snap, reading["tooltip"])
    s.expect_picture(reading["slot"])

    # Reads that work again bring the new reading.
    s.plug("20-barometer", other)
    s.expect_reading(other)
    s.close_and_expect_exit_code_0()


def replugged_between_polls(s):
    # Pulled out and plugged in again between two polls: presence never
    # changes, reads on the old handle fail for good, and the new device's
    # readings come once the handle is given up and opened afresh.
    first, second, third = s.reading("clear"), s.reading("rain_likely"), s.reading("cloudy")
    s.plug("20-barometer", first)
    s.start_program()
    s.wait_for_window()
    s.expect_reading(first)
    s.plug("20-barometer", second)
    s.expect_reading(second)
    s.plug("20-barometer", third)
    s.expect_reading(third)
    reads = s.feature_reads()
    gone = [r for r in reads if r.endswith(f"error={ERROR_DEVICE_NOT_CONNECTED}")]
    check(len(gone) == 2, f"expected one failed read on each old handle: {reads}")
    check(all("failed" not in r or r in gone for r in reads), f"other reads failed: {reads}")
    s.close_and_expect_exit_code_0()


def minimised_and_closed(s):
    reading = s.reading("clear")
    s.plug("20-barometer", reading)
    s.start_program()
    snap = s.wait_for_window()
    s.expect_reading(reading)

    # While the user holds the window by its title bar, polls go on.
    xdotool = lambda *a: subprocess.run(["xdotool", *map(str, a)], env=dict(os.environ, DISPLAY=s.display), check=True)
    left, top = snap["window"]["rect"][:2]
    xdotool("mousemove", left + 60, top + 10)
    xdotool("mousedown", 1)
    xdotool("mousemove", left + 40, top + 30)
    dragged = s.reading("cloudy")
    s.plug("20-barometer", dragged)
    moved = s.wait_for("the new values while the window is dragged",
                       lambda snap: s.value_fields(snap) == dragged["texts"])
    xdotool("mouseup", 1)
    check(moved["window"]["rect"][:2] != [left, top], "the window was not being dragged")
    s.probe("show", "minimise")
    s.wait_for("the window minimised", lambda snap: snap["window"]["minimised"])
    # Polls go on while minimised and keep the fields up to date.
    other = s.reading("rain_likely")
    s.plug("20-barometer", other)
    s.wait_for("the new values while minimised",
               lambda snap: snap["window"]["minimised"] and s.value_fields(snap) == other["texts"])
    s.probe("show", "restore")
    s.wait_for("the window restored", lambda snap: not snap["window"]["minimised"])
    s.expect_reading(other)
    s.probe("show", "minimise")
    s.wait_for("the window minimised again", lambda snap: snap["window"]["minimised"])
    s.close_and_expect_exit_code_0()


def hid_only_from_system_folder(s):
    # The decoy does leave its mark when something loads it.
    mark = os.path.join(s.sim, "decoy-loaded")
    loaded = s.probe("load", "Z:" + os.path.join(s.app, "hid.dll").replace("/", "\\"))
    check(loaded["loaded"] and os.path.exists(mark), f"the decoy cannot tell that it was loaded: {loaded}")
    os.remove(mark)

    log = os.path.join(s.base, "loaddll.log")
    reading = s.reading("partly_cloudy")
    s.plug("20-barometer", reading)
    with open(log, "w") as out:
        s.process = subprocess.Popen([loader_for(s.program), s.program], env=s.env(WINEDEBUG="+loaddll"), cwd=s.base,
                                     stdout=subprocess.DEVNULL, stderr=out)
    s.wait_for_window()
    # The simulator in the system folder answers, so the device shows.
    s.expect_reading(reading)
    s.close_and_expect_exit_code_0()
    with open(log, encoding="utf-8", errors="replace") as f:
        loads = [line for line in f if "Loaded" in line]
    hid_loads = [line for line in loads if re.search(r"\\hid\.dll\"", line, re.I)]
    check(hid_loads, "hid.dll was never loaded")
    for line in hid_loads:
        check("system32" in line.lower() and "native" in line, f"hid.dll loaded from elsewhere: {line.strip()}")
    app_folder = "\\app\\"
    check(not any(app_folder in line.lower() and "hid.dll" in line.lower() for line in loads),
          "a hid.dll from the program's folder was loaded")
    setup_loads = [line for line in loads if re.search(r"\\setupapi\.dll\"", line, re.I)]
    check(setup_loads and all("native" in line for line in setup_loads), "the simulated setupapi.dll was not used")


def polls_once_a_second(s):
    # The timer's period, from the simulator's clock: the mean interval
    # between ten polls of ticks.
    s.start_program()
    s.wait_for_window()
    deadline = time.monotonic() + 30
    while len([l for l in s.lookups() if l["ticks"]]) < 11:
        check(time.monotonic() < deadline, f"the program stopped polling: {s.lookups()}")
        time.sleep(0.2)
    polls = [l for l in s.lookups() if l["ticks"]][:11]
    mean = (polls[-1]["ms"] - polls[0]["ms"]) / 10
    print(f"mean interval between polls: {mean:.1f} ms")
    check(900 <= mean <= 1100, f"polls {mean:.1f} ms apart on average: {[l['ms'] for l in polls]}")
    s.close_and_expect_exit_code_0()


def window_refused(s):
    # Without its window the program lets go of what it bound and ends with
    # 0 at once, rather than wait for a close request that can never come.
    s.plug("20-barometer", s.reading("clear"))
    s.start_program(BAROMETER_SIM_REFUSE_WINDOW="1")
    try:
        s.process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("the program is still running without its window")
    check(s.process.returncode == 0, f"exit code {s.process.returncode}")
    log = s.sim_log()
    check("window refused" in log, f"the window was never refused: {log}")
    check("hid.dll released" in log, f"hid.dll was not let go: {log}")
    check(not s.lookups(), f"it polled without a window: {log}")


def expect_grey_plug_for_good(s):
    """With a barometer plugged in that the program cannot reach."""
    s.plug("20-barometer", s.reading("clear"))
    s.start_program()
    s.wait_for_window()
    s.expect_disconnected()
    ticks = len(s.ticks())
    deadline = time.monotonic() + POLL_WAIT + 2
    while len(s.ticks()) < ticks + 3:
        check(time.monotonic() < deadline, f"the timer stopped: {s.ticks()}")
        time.sleep(0.2)
    s.expect_disconnected()
    check(s.process.poll() is None, "the program ended")
    check(not s.feature_reads(), f"the barometer was read: {s.feature_reads()}")
    s.close_and_expect_exit_code_0()


def without_hid_module(s):
    s.overrides = "hid=;setupapi=n,b;mscoree,mshtml="  # no hid.dll at all
    expect_grey_plug_for_good(s)


def hid_without_get_attributes(s):
    s.replace_system_module(s.args.incomplete[0])
    expect_grey_plug_for_good(s)


def setupapi_without_interface_detail(s):
    s.replace_system_module(s.args.incomplete[1])
    expect_grey_plug_for_good(s)


# The client at the display's DPI, and the scale of the pictures painted for it.
HIGH_DPI = {96: ((224, 116), None), 120: ((280, 145), None), 144: ((336, 174), "1.5"), 192: ((448, 232), "2")}


def ink_columns(shot, ox, oy, rect, face):
    """For each column of rect (client coordinates), whether any pixel in it
    differs from the button face."""
    left, top, right, bottom = rect
    columns = []
    for x in range(left, right):
        inked = False
        for y in range(top, bottom):
            at = ((oy + y) * DESKTOP_WIDTH + ox + x) * 3
            if any(abs(a - b) > 24 for a, b in zip(shot[at:at + 3], face)):
                inked = True
                break
        columns.append(inked)
    return columns


def ink_runs(columns, gap):
    """Runs of inked columns that lie at least gap columns apart: the words."""
    runs, blank = 0, gap
    for inked in columns:
        if inked:
            runs += blank >= gap
            blank = 0
        else:
            blank += 1
    return runs


def last_ink_run(columns):
    """The width of the last run of inked columns, 0 for none."""
    end = len(columns)
    while end > 0 and not columns[end - 1]:
        end -= 1
    start = end
    while start > 0 and columns[start - 1]:
        start -= 1
    return end - start


def display_dpi(s):
    """The window at 96, 120, 144 or 192 DPI: client, rectangles and font scaled, every
    text on one line inside its control, the pictures painted for the scale."""
    check(s.args.dpi in HIGH_DPI, f"display_dpi needs --dpi 96, 120, 144 or 192, not {s.args.dpi}")
    (width, height), scale = HIGH_DPI[s.args.dpi]
    k = s.args.dpi / 96
    # The pictures come painted for 1.5 and 2; between, at the size below.
    p = float(scale) if scale else 1.0
    reading = s.reading("clear")
    s.plug("barometer", reading)
    s.start_program()
    s.wait_for_window()
    snap = s.wait_for(f"the values {reading['texts']}", lambda n: s.value_fields(n) == reading["texts"])
    check(snap["window"]["client"] == [width, height], f"client area {snap['window']['client']} at {s.args.dpi} DPI")
    for control, want in zip(snap["controls"], s.expected["controls"]):
        scaled = [round(v * k) for v in want["rect"]]
        if want["kind"] == "ImageView":
            scaled[2:] = [scaled[0] + round(24 * p), scaled[1] + round(24 * p)]
        check(control["rect"] == scaled, f"control {control['id']} at {control['rect']}, expected {scaled}")

    s.pictures = s.probe("pictures", *([scale] if scale else []))
    shot = s.screenshot()
    ox, oy = snap["window"]["origin"]
    face = tuple(s.pictures["face"])
    # A word gap of this Wine font is wider than any gap between its letters.
    gap = round(3 * k)
    for control, want in zip(snap["controls"], s.expected["controls"]):
        if want["kind"] == "ImageView":
            continue
        left, top, right, bottom = control["rect"]
        right = min(right, width)
        if want["kind"] == "ValueField":
            # Inside the sunken edge; the text is right-aligned, so a text too
            # long would run into the left edge.
            inner = (left + 2, top + 2, right - 2, bottom - 2)
            columns = ink_columns(shot, ox, oy, inner, face)
            check(any(columns), f"field {control['id']} shows nothing")
            check(not any(columns[:2]), f"the text of field {control['id']} runs into its left edge")
            continue
        columns = ink_columns(shot, ox, oy, (left, top, right, bottom), face)
        words = len(want["text"].split())
        check(not columns[-1], f"label {control['id']} ({want['text']}) runs into its right edge")
        check(ink_runs(columns, gap) == words,
              f"label {control['id']} ({want['text']}) shows {ink_runs(columns, gap)} of its {words} words")
        if want["text"].endswith(":"):
            # The colon is the last thing drawn: a narrow mark of its own, not
            # the end of the word's last letter.
            check(0 < last_ink_run(columns) <= round(2 * k),
                  f"label {control['id']} ({want['text']}) ends in a run {last_ink_run(columns)} wide, not its colon")

    # The pictures at their painted size, at the scaled corner, never doubled.
    corner = (round(192 * k), round(80 * k))
    s.expect_picture(reading["slot"], corner=corner, square=round(32 * p))
    s.keep_screenshot(f"dpi-{s.args.dpi}")
    s.keep_window_screenshot(snap, f"dpi-{s.args.dpi}")
    cloudy = s.reading("cloudy")
    s.plug("barometer", cloudy)
    snap = s.wait_for(f"the values {cloudy['texts']}", lambda n: s.value_fields(n) == cloudy["texts"])
    check(s.view_size(snap) == (round(32 * p),) * 2, f"the clouds' view is {s.view_size(snap)}")
    s.expect_picture(CLOUDY, corner=corner, square=round(32 * p))
    s.close_and_expect_exit_code_0()


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_falling_log(path):
    """One row a minute over the last four hours, the pressure falling from
    99120 to 99000 Pa (the cloudy reading's) over the last three."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    now = int(time.time())
    with open(path, "w", newline="\n") as f:
        f.write("time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n")
        for t in range(now - 4 * 3600, now - 30, 60):
            pa = 99000 + (120 * (now - t) + 5400) // 10800
            f.write(time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t)) +
                    f",{pa},{pa * 0.0075004:.1f},{pa / 100:.1f},195.4,-5.3\n")


def log_tooltip_and_menu(s):
    """With --log: a row a reading, the 3-hour change in the tooltip, the
    login entry in the Run key, and the barograph through a stand-in viewer."""
    check(s.args.viewer, "--viewer is needed for this scenario")
    log = os.path.join(s.base, "state", "barometer.csv")
    write_falling_log(log)
    rows_before = len(open(log).read().splitlines())
    note = os.path.join(s.base, "opened.txt")
    reg = lambda *a: subprocess.run([LOADER, "reg", *a], env=s.env(WINEDLLOVERRIDES="mscoree,mshtml="),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    reg("add", "HKCR\\.png", "/ve", "/d", "BarometerTestPicture", "/f")
    reg("add", "HKCR\\BarometerTestPicture\\shell\\open\\command", "/ve", "/d",
        f'"{wine_path(s.args.viewer)}" "%1"', "/f")
    reg("delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "UsbBarometer", "/f")
    try:
        reading = s.reading("cloudy")
        s.plug("20-barometer", reading)
        s.start_program("--log", wine_path(log), BAROMETER_VIEWER_NOTE=wine_path(note))
        s.wait_for_window()
        tip = "Облачно · за 3 ч: −1.2 гПа, медленно падает"
        snap = s.wait_for("the tooltip with the 3-hour change", lambda snap: snap["tooltip"].get("text") == tip)
        check(s.value_fields(snap) == reading["texts"], f"values {s.value_fields(snap)}")
        s.expect_picture(reading["slot"])
        check(len(open(log).read().splitlines()) > rows_before, "no row was added to the log")

        # The system menu, opened with a click on the title bar's icon.
        left, top = snap["window"]["rect"][:2]
        env = dict(os.environ, DISPLAY=s.display)
        subprocess.run(["xdotool", "mousemove", str(left + 12), str(top + 12), "click", "1"], env=env, check=True)
        time.sleep(1.5)
        s.keep_screenshot("system-menu")
        # Closed with a click beside it: while it is open, its own loop runs
        # and a close request would wait for it.
        subprocess.run(["xdotool", "mousemove", "5", "5", "click", "1"], env=env, check=True)
        time.sleep(0.5)

        s.probe("syscommand", "0x120")
        deadline = time.monotonic() + POLL_WAIT
        while s.probe("runvalue")["value"] is None:
            check(time.monotonic() < deadline, "the login entry was not written")
            time.sleep(0.2)
        want = f'"{wine_path(s.program)}" --log {wine_path(log)}'
        got = s.probe("runvalue")["value"]
        check(got == want, f"Run value {got!r}, expected {want!r}")

        s.probe("syscommand", "0x110")
        deadline = time.monotonic() + 20
        while not (os.path.exists(note) and open(note, encoding="utf-8").read().strip()):
            check(time.monotonic() < deadline, "the viewer was never started")
            time.sleep(0.2)
        opened = open(note, encoding="utf-8").read().splitlines()[0]
        check(re.fullmatch(r"C:\\users\\[^\\]+\\Temp\\usb-barometer-barograph\.png", opened, re.I),
              f"the viewer was asked to open {opened!r}")
        picture = os.path.join(s.args.prefix, "drive_c", *opened[3:].split("\\"))
        with open(picture, "rb") as f:
            head = f.read(24)
        # The PNG's signature and, in its header, the barograph's size.
        check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[16:24] == (1000).to_bytes(4, "big") + (500).to_bytes(4, "big"),
              f"not the barograph's PNG: {head!r}")

        s.probe("syscommand", "0x120")
        deadline = time.monotonic() + POLL_WAIT
        while s.probe("runvalue")["value"] is not None:
            check(time.monotonic() < deadline, "the login entry was not removed")
            time.sleep(0.2)
        s.close_and_expect_exit_code_0()
    finally:
        reg("delete", "HKCR\\BarometerTestPicture", "/f")
        reg("delete", "HKCR\\.png", "/f")


SCENARIOS = {f.__name__: f for f in (
    started_without_device, plugged_in_at_start, plugged_in_while_running, picture_follows_pressure,
    unplug_empties_fields, failing_read_keeps_values, replugged_between_polls, minimised_and_closed,
    hid_only_from_system_folder, polls_once_a_second, window_refused, without_hid_module, hid_without_get_attributes,
    setupapi_without_interface_detail, log_tooltip_and_menu, sea_level_with_elevation, display_dpi)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True, help="UsbBarometer.exe")
    parser.add_argument("--probe", required=True, help="e2e_win_probe.exe")
    parser.add_argument("--simulator", nargs="+", required=True, help="the simulated hid.dll and setupapi.dll")
    parser.add_argument("--incomplete", nargs=2, required=True,
                        help="a simulated hid.dll without HidD_GetAttributes, a setupapi.dll without "
                             "SetupDiGetDeviceInterfaceDetailW")
    parser.add_argument("--decoy", required=True, help="the hid.dll put next to the program")
    parser.add_argument("--viewer", help="the stand-in picture viewer, for the barograph")
    parser.add_argument("--prefix", required=True, help="Wine prefix for these tests")
    parser.add_argument("--system-folder", default="system32",
                        help="where the program's system modules are: system32, or syswow64 for a 32-bit one")
    parser.add_argument("--work", required=True, help="folder for the device files, logs and screenshots")
    parser.add_argument("--dpi", type=int, default=0, help="the display's DPI in the prefix (display_dpi)")
    args = parser.parse_args()

    session = Session(args, args.scenario)
    try:
        session.prepare_prefix()
        session.start_display()
        session.start_wine()
        SCENARIOS[args.scenario](session)
    except Failure as failure:
        print(f"FAIL {args.scenario}: {failure}")
        for line in session.sim_log()[-12:]:
            print("  sim.log:", line)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        session.finish()
    print(f"PASS {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
