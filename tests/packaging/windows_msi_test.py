#!/usr/bin/env python3
"""The Windows installers and unattended logging, under Wine's msiexec in a
fresh Wine prefix of the test's own (in the build folder), on an Xvfb
display without a Wine desktop, so every Wine window is a top-level X
window that xdotool can see.

  windows_msi_test.py tables --msi X64.msi X86.msi --version V
  windows_msi_test.py cycle --msi X.msi --wxs X.wxs --stage DIR --version V --work DIR
  windows_msi_test.py logging --msi X.msi --sim-dlls HID SETUPAPI --system-folder F --work DIR
  windows_msi_test.py launcher --reader CLI.exe --launcher CLIW.exe --sim-dlls ... --work DIR

The expected texts are written out here: the UpgradeCode, the Run value's
command line, the file names.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from wine_loader import LOADER, SERVER, loader_for  # noqa: E402

UPGRADE_CODE = "{7C0A5E52-3B1F-4D57-9A8E-2F6B4C1D9E30}"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
RUN_VALUE = "UsbBarometerLog"
INSTALL_FOLDER = r"AppData\Local\Programs\USB barometer"
SHORTCUT = r"AppData\Roaming\Microsoft\Windows\Start Menu\Programs\USB barometer.lnk"
WINDOW_TITLE = "USB барометр"
EXIT_USAGE, EXIT_NO_BAROMETER, LAUNCHER_CANNOT_START = 2, 3, 127
READING = "00 eb 00 a0 86 01 00 00 00"
# The licences of OpenSSL and libmosquitto, linked into the reader.
THIRD_PARTY_LINKED = ("openssl-license", "openssl-copyright", "mosquitto-license", "mosquitto-epl-2.0",
                      "mosquitto-edl-1.0", "mosquitto-copyright")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def names_for(arch):
    suffix = "-x86" if arch == "x86" else ""
    return {"window": f"UsbBarometer{suffix}.exe", "reader": f"UsbBarometerCli{suffix}.exe",
            "launcher": f"UsbBarometerCliw{suffix}.exe"}


def installed_files(arch):
    n = names_for(arch)
    return sorted([n["window"], n["reader"], n["launcher"], "README.txt", "LICENSE.txt",
                   "third-party/gcc-runtime.txt", "third-party/mingw-w64-runtime.txt",
                   *(f"third-party/{notice}.txt" for notice in THIRD_PARTY_LINKED)])


def msi_arch(msi):
    return "x86" if msi.endswith("-x86.msi") else "x64"


# --- reading an MSI back ------------------------------------------------------


def msi_table(msi, table):
    """The rows of one table, as msiinfo exports them (three header lines)."""
    out = subprocess.run(["msiinfo", "export", msi, table], capture_output=True, check=True).stdout
    check(out.isascii(), f"{os.path.basename(msi)}: table {table} holds text that is not ASCII")
    lines = out.decode("ascii").split("\r\n") if b"\r\n" in out else out.decode("ascii").split("\n")
    return [line.split("\t") for line in lines[3:] if line]


def tables(args):
    for msi in args.msi:
        name = os.path.basename(msi)
        arch = msi_arch(msi)
        every = subprocess.run(["msiinfo", "tables", msi], capture_output=True, text=True, check=True).stdout.split()
        for table in every:
            if table.startswith("_"):
                continue
            msi_table(msi, table)  # each one ASCII
        properties = {row[0]: row[1] for row in msi_table(msi, "Property")}
        check(properties.get("UpgradeCode", "").upper() == UPGRADE_CODE, f"{name}: UpgradeCode {properties}")
        check(properties.get("ProductVersion") == args.version, f"{name}: ProductVersion {properties}")
        check(properties.get("ProductName") == "USB barometer", f"{name}: ProductName {properties}")
        # Per user on every Windows: no ALLUSERS at all (2 would go per machine
        # for an administrator on Vista), and no elevation asked for.
        check("ALLUSERS" not in properties, f"{name}: ALLUSERS is set: {properties.get('ALLUSERS')}")
        summary = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True, check=True).stdout
        template = "x64;1033" if arch == "x64" else "Intel;1033"
        check(f"Template: {template}" in summary, f"{name}: not for {arch}:\n{summary}")
        # The word count's bit 8: elevated privileges are not required.
        words = re.search(r"Word count: (\d+)|Source: (\d+)", summary)
        check(words and int(words.group(1) or words.group(2)) & 8, f"{name}: asks for elevation:\n{summary}")
        directories = {row[0]: row for row in msi_table(msi, "Directory")}
        check(directories["INSTALLDIR"][1:] == ["UserPrograms", "USB barometer"]
              and directories["UserPrograms"][1:] == ["LocalAppDataFolder", "Programs"], f"{name}: {directories}")
        files = sorted(row[2] for row in msi_table(msi, "File"))
        expected = sorted(os.path.basename(f) for f in installed_files(arch))
        check(files == expected, f"{name}: files {files}, not {expected}")
        # A newer one removes it, with its features as they were.
        upgrade = msi_table(msi, "Upgrade")
        check(any(r[0].upper() == UPGRADE_CODE and r[1] == "" and r[2] == args.version and int(r[4]) & 1
                  for r in upgrade), f"{name}: no major upgrade of older versions: {upgrade}")
        sequence = [row[0] for row in msi_table(msi, "InstallExecuteSequence")]
        check("RemoveExistingProducts" in sequence and "MigrateFeatureStates" in sequence, f"{name}: {sequence}")
        features = {row[0]: row for row in msi_table(msi, "Feature")}
        check(features["Program"][5] == "1" and features["Logging"][5] == "1000",
              f"{name}: logging is not off by default: {features}")
        launcher = names_for(arch)["launcher"]
        registry = [row for row in msi_table(msi, "Registry") if row[3] == RUN_VALUE]
        wanted = f'"[INSTALLDIR]{launcher}" watch --log "[LogDir]barometer.csv"'
        check(len(registry) == 1 and registry[0][1] == "1"
              and registry[0][2] == r"Software\Microsoft\Windows\CurrentVersion\Run" and registry[0][4] == wanted,
              f"{name}: Run value {registry}")
        components = {row[0]: row[1] for row in msi_table(msi, "FeatureComponents")[::-1]}
        check(components.get("Logging") == registry[0][5], f"{name}: the Run value is not the Logging feature's")
        shortcuts = msi_table(msi, "Shortcut")
        check(len(shortcuts) == 1 and shortcuts[0][1] == "ProgramMenuFolder"
              and shortcuts[0][4] == f"[INSTALLDIR]{names_for(arch)['window']}", f"{name}: shortcut {shortcuts}")
        print(f"{name}: {properties['ProductVersion']}, UpgradeCode {UPGRADE_CODE}, {template}, per user, ASCII")
    codes = {subprocess.run(["msiinfo", "export", m, "Property"], capture_output=True, text=True).stdout
             .split("ProductCode\t")[1].split()[0] for m in args.msi}
    check(len(codes) == len(args.msi), f"the installers share a ProductCode: {codes}")


# --- a Wine prefix of the test's own ------------------------------------------


class Wine:
    """A fresh prefix and an Xvfb display; Wine's menu builder is off, so
    nothing is written to the machine's own menus."""

    def __init__(self, work):
        self.work = work
        self.prefix = os.path.join(work, "prefix")
        # A server left by an earlier run would outlive its prefix, and a new
        # prefix on the same inode would reach it.
        if os.path.isdir(self.prefix):
            subprocess.run([SERVER, "-k"], env=dict(os.environ, WINEPREFIX=self.prefix), stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        self.home = os.path.join(work, "home")
        os.makedirs(self.home)
        self.overrides = "mscoree,mshtml=;winemenubuilder.exe=d"
        self.extra = {}
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        check(number, "Xvfb did not start")
        self.display = ":" + number
        self.run([LOADER, "wineboot", "--init"], timeout=240)
        self.wait()
        users = [u for u in os.listdir(os.path.join(self.prefix, "drive_c", "users")) if u != "Public"]
        check(len(users) == 1, f"users in the prefix: {users}")
        self.user = users[0]

    def env(self):
        env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES=self.overrides,
                   DISPLAY=self.display, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "share"))
        env.update(self.extra)
        return env

    def run(self, command, timeout=120):
        """Runs a command to its end. Its output goes through files: Wine's
        services, started by whichever command comes first, would hold a
        pipe open for good."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(command, env=self.env(), stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(command, result.returncode, out.read(), err.read())

    def wait(self):
        subprocess.run([SERVER, "-w"], env=self.env(), timeout=240)

    def end_session(self):
        """Logs off: every process of the prefix ends."""
        subprocess.run([SERVER, "-k"], env=self.env(), stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def finish(self):
        self.end_session()
        self.xvfb.terminate()
        self.xvfb.wait()

    def user_path(self, windows_relative):
        return os.path.join(self.prefix, "drive_c", "users", self.user, *windows_relative.split("\\"))

    def windows_user_path(self, windows_relative):
        return f"C:\\users\\{self.user}\\{windows_relative}"

    def msiexec(self, *words):
        result = self.run([LOADER, "msiexec", *words], timeout=240)
        self.wait()
        return result.returncode

    def reg_values(self, key):
        """The values of a key as reg query prints them; None when the key is absent."""
        result = self.run([LOADER, "reg", "query", key])
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode("utf-8", errors="replace").splitlines():
            m = re.match(r"^    (.+?)    (REG_\w+)    ?(.*)$", line)
            if m:
                values[m[1]] = m[3]
        return values

    def uninstall_entries(self):
        """Programs and Features: the entries named USB barometer, per user or
        (as Wine keeps them) per machine."""
        found = []
        for root, view in (("HKCU", "/reg:64"), ("HKLM", "/reg:64"), ("HKLM", "/reg:32")):
            base = root + r"\Software\Microsoft\Windows\CurrentVersion\Uninstall"
            result = self.run([LOADER, "reg", "query", base, "/s", view])
            text = result.stdout.decode("utf-8", errors="replace")
            for block in re.split(r"\r?\n(?=HKEY_)", text):
                if re.search(r"DisplayName    REG_SZ    USB barometer\s*$", block, re.M):
                    version = re.search(r"DisplayVersion    REG_SZ    (\S+)", block)
                    found.append((block.splitlines()[0], version[1] if version else None))
        return found

    def visible_windows(self):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                                env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True)
        ids = result.stdout.split()
        names = []
        for window in ids:
            name = subprocess.run(["xdotool", "getwindowname", window], env=dict(os.environ, DISPLAY=self.display),
                                  capture_output=True, text=True).stdout.strip()
            names.append(name)
        return names

    def snapshot(self):
        """Every file of the prefix and every registry line that names us."""
        files = set()
        for root, dirs, names in os.walk(os.path.join(self.prefix, "drive_c")):
            for name in dirs + names:
                files.add(os.path.relpath(os.path.join(root, name), self.prefix))
        lines = set()
        for hive in ("user.reg", "system.reg", "userdef.reg"):
            with open(os.path.join(self.prefix, hive), encoding="utf-8", errors="replace") as f:
                lines |= {line.strip() for line in f if re.search(r"barometer", line, re.I)}
        return files, lines


def shortcut_target(path):
    """The local path a .lnk leads to (its LinkInfo), and its working folder."""
    with open(path, "rb") as f:
        data = f.read()
    check(len(data) > 0x4C and struct.unpack_from("<I", data, 0)[0] == 0x4C, f"{path} is not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, header, info_flags, _volume, base = struct.unpack_from("<IIIII", data, at)
        if info_flags & 1:
            if header >= 0x24:
                unicode_base = struct.unpack_from("<I", data, at + 0x1C)[0]
                end = data.index(b"\0\0", at + unicode_base)
                end += (end - at - unicode_base) % 2
                target = data[at + unicode_base:end].decode("utf-16-le")
            else:
                target = data[at + base:data.index(b"\0", at + base)].decode("mbcs" if os.name == "nt" else "latin-1")
        at += size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            text = data[at + 2:at + 2 + 2 * count].decode("utf-16-le") if flags & 0x80 else None
            strings[name] = text.rstrip("\0") if text else text
            at += 2 + (2 * count if flags & 0x80 else count)
    return target, strings.get("working")


def newer_msi(args, wine, version):
    """The same installer with a higher version, a product code of its own and
    a read-me that tells the two apart."""
    stage = os.path.join(wine.work, "newer-stage")
    shutil.copytree(args.stage, stage)
    with open(os.path.join(stage, "README.txt"), "ab") as f:
        f.write(f"newer {version}\r\n".encode())
    msi = os.path.join(wine.work, f"usb-barometer-{version}-windows-{msi_arch(args.msi[0])}.msi")
    subprocess.run(["wixl", "-a", msi_arch(args.msi[0]), "-D", f"Version={version}", "-D",
                    f"ProductCode={uuid.uuid4()}", "-o", msi, args.wxs], cwd=stage, check=True, capture_output=True)
    return msi


def cycle(args):
    """Install, start from the shortcut, upgrade, uninstall: nothing left."""
    msi = args.msi[0]
    arch = msi_arch(msi)
    n = names_for(arch)
    wine = Wine(args.work)
    try:
        before = wine.snapshot()
        check(wine.uninstall_entries() == [], "an entry before installing")
        code = wine.msiexec("/i", msi, "/qn", "ADDLOCAL=ALL")
        check(code == 0, f"msiexec /i exited {code}")
        folder = wine.user_path(INSTALL_FOLDER)
        files = sorted(os.path.relpath(os.path.join(r, f), folder).replace(os.sep, "/")
                       for r, _, fs in os.walk(folder) for f in fs)
        check(files == installed_files(arch), f"installed: {files}")
        for name in ("window", "reader", "launcher"):
            with open(os.path.join(folder, n[name]), "rb") as installed, \
                    open(os.path.join(args.stage, n[name]), "rb") as built:
                check(installed.read() == built.read(), f"{n[name]} is not the built one")
        entries = wine.uninstall_entries()
        check([version for _, version in entries] == [args.version], f"Programs and Features: {entries}")
        run = wine.reg_values(RUN_KEY) or {}
        check(RUN_VALUE in run, f"ADDLOCAL=ALL wrote no Run value: {run}")

        # The shortcut, then the window it starts.
        link = wine.user_path(SHORTCUT)
        check(os.path.isfile(link), f"no shortcut {link}")
        target, working = shortcut_target(link)
        expected = wine.windows_user_path(INSTALL_FOLDER + "\\" + n["window"])
        check(target is not None and target.lower() == expected.lower(), f"the shortcut leads to {target}")
        check(working and working.rstrip("\\").lower() == wine.windows_user_path(INSTALL_FOLDER).lower(),
              f"the shortcut starts in {working}")
        check(WINDOW_TITLE not in wine.visible_windows(), "the window is there before the shortcut is used")
        starter = subprocess.Popen([LOADER, "start", wine.windows_user_path(SHORTCUT)], env=wine.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while WINDOW_TITLE not in wine.visible_windows():
            check(time.monotonic() < deadline, f"no window from the shortcut: {wine.visible_windows()}")
            time.sleep(0.5)
        starter.wait(timeout=60)
        print(f"the shortcut {target} opened the window")
        wine.end_session()

        # A newer one: one entry, its version and its files. Windows keeps the
        # features as they were (the tables test checks the Upgrade row asks
        # for that); Wine 8's msiexec has no MigrateFeatureStates, so the
        # logging is asked for again (ALL: a feature list names every feature
        # a first install gets).
        newer = newer_msi(args, wine, args.newer_version)
        code = wine.msiexec("/i", newer, "/qn", "ADDLOCAL=ALL")
        check(code == 0, f"msiexec /i of the newer one exited {code}")
        entries = wine.uninstall_entries()
        check([version for _, version in entries] == [args.newer_version], f"after the upgrade: {entries}")
        with open(os.path.join(folder, "README.txt"), "rb") as f:
            check(f.read().endswith(f"newer {args.newer_version}\r\n".encode()), "the read-me is the old one")
        check(RUN_VALUE in (wine.reg_values(RUN_KEY) or {}), "the newer one wrote no Run value")
        # The older one cannot go over it.
        code = wine.msiexec("/i", msi, "/qn")
        check(code != 0 and [v for _, v in wine.uninstall_entries()] == [args.newer_version],
              f"the older one went over the newer one (exit {code})")

        code = wine.msiexec("/x", newer, "/qn")
        check(code == 0, f"msiexec /x exited {code}")
        after = wine.snapshot()
        # Windows Installer's own folders, made by the first install and left
        # empty, are Windows' and stay on every system.
        installer_folders = {os.path.join("drive_c", "windows", "Installer"),
                             os.path.join("drive_c", "users", wine.user, "AppData", "Roaming", "Microsoft", "Installer")}
        left_files = sorted(after[0] - before[0] - installer_folders)
        left_lines = sorted(after[1] - before[1])
        check(not left_files and not left_lines, f"left behind: {left_files} {left_lines}")
        check(wine.uninstall_entries() == [], "the entry in Programs and Features is still there")
        check(RUN_VALUE not in (wine.reg_values(RUN_KEY) or {}), "the Run value is still there")
        print(f"{arch}: installed, started, upgraded to {args.newer_version} and removed without a trace")
    finally:
        wine.finish()


# --- unattended logging ---------------------------------------------------------


def plug_barometer(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "20-barometer.tmp"), "w") as f:
        f.write(f"vendor 2015\nproduct 0802\nversion 0100\nreport {READING}\n")
    os.replace(os.path.join(folder, "20-barometer.tmp"), os.path.join(folder, "20-barometer.dev"))


def start_session(wine):
    """Wine's services with Wine's own setupapi.dll, and a server that stays
    up so they do not start again with the simulated one."""
    overrides = wine.overrides
    wine.overrides = "mscoree,mshtml=;winemenubuilder.exe=d"
    wine.wait()
    subprocess.run([SERVER, "-p"], env=wine.env(), check=True)
    wine.run([LOADER, "cmd", "/c", "exit"])
    wine.overrides = overrides


def use_simulator(wine, args):
    """The simulated hid.dll and setupapi.dll in the prefix's system folder,
    for the programs started from now on."""
    start_session(wine)
    system = os.path.join(wine.prefix, "drive_c", "windows", args.system_folder)
    for dll in args.sim_dlls:
        shutil.copy(dll, os.path.join(system, os.path.basename(dll)))
    devices = os.path.join(wine.work, "devices")
    plug_barometer(devices)
    wine.overrides = "hid,setupapi=n,b;mscoree,mshtml=;winemenubuilder.exe=d"
    wine.extra["BAROMETER_SIM_DIR"] = devices


def log_rows(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [line for line in f.read().splitlines() if line and not line.startswith("time")]
    except FileNotFoundError:
        return []


def wait_for_rows(path, count, timeout=60):
    deadline = time.monotonic() + timeout
    while len(log_rows(path)) < count:
        check(time.monotonic() < deadline, f"{path}: {len(log_rows(path))} rows after {timeout} s")
        time.sleep(0.2)
    return log_rows(path)


def processes_of(name):
    out = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if name.lower() in line.lower()]


def logging(args):
    """The installer's Logging feature: the Run value; Wine's wineboot runs
    HKCU's Run values as a log-on does, and the log grows with no window."""
    msi = args.msi[0]
    arch = msi_arch(msi)
    n = names_for(arch)
    wine = Wine(args.work)
    try:
        check(wine.msiexec("/i", msi, "/qn") == 0, "msiexec /i failed")
        check(RUN_VALUE not in (wine.reg_values(RUN_KEY) or {}), "logging is on without being asked for")
        check(wine.msiexec("/i", msi, "/qn", "ADDLOCAL=Logging") == 0, "msiexec ADDLOCAL=Logging failed")
        value = (wine.reg_values(RUN_KEY) or {}).get(RUN_VALUE)
        log_windows = wine.windows_user_path(r"AppData\Local\usb-barometer\barometer.csv")
        wanted = f'"{wine.windows_user_path(INSTALL_FOLDER)}\\{n["launcher"]}" watch --log "{log_windows}"'
        check(value == wanted, f"Run value {value!r}, not {wanted!r}")
        log = wine.user_path(r"AppData\Local\usb-barometer\barometer.csv")
        check(os.path.isdir(os.path.dirname(log)), "the log's folder was not made")
        use_simulator(wine, args)
        shown = wine.visible_windows()
        # A log-on: wineboot starts what HKCU's Run key names.
        wine.run([LOADER, "wineboot"], timeout=120)
        first = wait_for_rows(log, 2)
        rows = wait_for_rows(log, len(first) + 2, timeout=30)
        # 100000 Pa and 23.5 °C, as the simulated report says.
        check(all(row.split(",")[1] == "100000" and row.split(",")[5] == "23.5" for row in rows), f"rows: {rows}")
        check(processes_of(n["launcher"]) and processes_of(n["reader"] + " watch"),
              f"not running: {processes_of('UsbBarometer')}")
        check(wine.visible_windows() == shown, f"windows after the log-on: {wine.visible_windows()}, before: {shown}")
        print(f"logged {len(rows)} rows at log-on with no window; the Run value: {value}")
        wine.end_session()
        wine.overrides = "mscoree,mshtml=;winemenubuilder.exe=d"
        check(wine.msiexec("/i", msi, "/qn", "REMOVE=Logging") == 0, "msiexec REMOVE=Logging failed")
        check(RUN_VALUE not in (wine.reg_values(RUN_KEY) or {}), "REMOVE=Logging left the Run value")
        check(os.path.isfile(log), "taking the logging away took the log")
        check(wine.msiexec("/x", msi, "/qn") == 0, "msiexec /x failed")
        check(os.path.isfile(log), "uninstalling took the user's log")
        check(not os.path.exists(wine.user_path(INSTALL_FOLDER)), "the programs are still there")
    finally:
        wine.finish()


def launcher(args):
    """UsbBarometerCliw.exe: the reader beside it with the same arguments and
    exit code, never one from a search path; and the reader's autostart."""
    wine = Wine(args.work)
    try:
        use_simulator(wine, args)
        arch = "x86" if loader_for(args.reader) != LOADER else "x64"
        n = names_for(arch)
        app = os.path.join(wine.work, "app folder")
        os.makedirs(app)
        reader = os.path.join(app, n["reader"])
        cliw = os.path.join(app, n["launcher"])
        shutil.copy(args.reader, reader)
        shutil.copy(args.launcher, cliw)
        loader = loader_for(cliw)

        def launch(*words):
            result = wine.run([loader, cliw, *words], timeout=60)
            return result.returncode, result.stderr.decode("utf-8", errors="replace")

        # Each argument arrives as it was, spaces, quotes, backslashes and all
        # (the reader echoes it; the Cyrillic one comes in the log's name below,
        # as redirected output is in the console's code page).
        for value in ['a "b" c\\', "", "\\\\server\\x y\\", "with\ttab", "tail\\\\"]:
            code, err = launch("read", "--elevation", value)
            check(code == EXIT_USAGE and f'not "{value}"' in err, f"{value!r}: exit {code}, {err!r}")
        log = os.path.join(wine.work, "журнал с пробелом", "barometer.csv")
        os.makedirs(os.path.dirname(log))
        code, err = launch("read", "--log", "Z:" + log.replace("/", "\\"))
        check(code == 0 and len(log_rows(log)) == 1, f"read --log: exit {code}, {err!r}, rows {log_rows(log)}")
        # Alone on a hidden console the reader would wait for a key for good.
        code, _ = launch()
        check(code == EXIT_USAGE, f"with no arguments the launcher returned {code}")
        os.remove(os.path.join(wine.work, "devices", "20-barometer.dev"))
        code, _ = launch("read")
        check(code == EXIT_NO_BAROMETER, f"no barometer: the launcher returned {code}")
        plug_barometer(os.path.join(wine.work, "devices"))

        # The launcher starts a watch with no window at all.
        shown = wine.visible_windows()
        watch_log = os.path.join(wine.work, "watch.csv")
        watcher = subprocess.Popen([loader, cliw, "watch", "--log", "Z:" + watch_log.replace("/", "\\")],
                                   env=wine.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rows = wait_for_rows(watch_log, 3)
        check(wine.visible_windows() == shown, f"windows: {wine.visible_windows()}, before: {shown}")
        wine.end_session()
        watcher.wait(timeout=30)
        start_session(wine)
        print(f"the launcher passed every argument and exit code; watch logged {len(rows)} rows with no window")

        # Only the reader beside it: one on the search path is never used.
        os.remove(reader)
        shutil.copy(args.reader, os.path.join(wine.prefix, "drive_c", "windows", n["reader"]))
        code, _ = launch("read")
        check(code == LAUNCHER_CANNOT_START, f"without a reader beside it the launcher returned {code}")
        shutil.copy(args.reader, reader)

        # The reader's own autostart, for the zip: the same Run value.
        code = wine.run([loader_for(reader), reader, "autostart", "on"]).returncode
        value = (wine.reg_values(RUN_KEY) or {}).get(RUN_VALUE)
        log_windows = wine.windows_user_path(r"AppData\Local\usb-barometer\barometer.csv")
        app_windows = "Z:" + app.replace("/", "\\")
        wanted = f'"{app_windows}\\{n["launcher"]}" watch --log {log_windows}'
        check(code == 0 and value == wanted, f"autostart on: exit {code}, {value!r}, not {wanted!r}")
        check(os.path.isdir(wine.user_path(r"AppData\Local\usb-barometer")), "autostart on made no log folder")
        code = wine.run([loader_for(reader), reader, "autostart", "off"]).returncode
        check(code == 0 and RUN_VALUE not in (wine.reg_values(RUN_KEY) or {}), f"autostart off: exit {code}")
        os.remove(cliw)
        code = wine.run([loader_for(reader), reader, "autostart", "on"]).returncode
        check(code == 1 and RUN_VALUE not in (wine.reg_values(RUN_KEY) or {}),
              f"autostart on without the launcher: exit {code}")
        code = wine.run([loader_for(reader), reader, "autostart"]).returncode
        check(code == EXIT_USAGE, f"autostart without on or off: exit {code}")
        print("autostart on wrote the Run value, off removed it")
    finally:
        wine.finish()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=["tables", "cycle", "logging", "launcher"])
    parser.add_argument("--msi", nargs="+", default=[])
    parser.add_argument("--wxs")
    parser.add_argument("--stage")
    parser.add_argument("--version")
    parser.add_argument("--newer-version")
    parser.add_argument("--sim-dlls", nargs=2)
    parser.add_argument("--system-folder", default="system32")
    parser.add_argument("--reader")
    parser.add_argument("--launcher")
    parser.add_argument("--work")
    args = parser.parse_args()
    try:
        {"tables": tables, "cycle": cycle, "logging": logging, "launcher": launcher}[args.scenario](args)
    except (Failure, subprocess.TimeoutExpired, subprocess.CalledProcessError) as e:
        print(f"FAIL: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
