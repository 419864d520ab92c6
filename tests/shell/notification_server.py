#!/usr/bin/python3
"""A stand-in notification service: owns org.freedesktop.Notifications on
the session bus (run it under dbus-run-session), writes each Notify call as a
JSON line to --log, and runs the given command once the name is owned,
ending with its exit code. Debian's python3 has gi (python3-gi)."""
import argparse
import json
import subprocess
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    open(args.log, "w").close()
    loop = GLib.MainLoop()
    outcome = {"code": 1}
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            with open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps({"app": app, "icon": icon, "summary": summary, "body": body,
                                    "actions": actions, "hints": hints, "timeout": timeout},
                                   ensure_ascii=False) + "\n")
            invocation.return_value(GLib.Variant("(u)", (1,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)

    def run_command():
        # Off the main loop's thread: the loop must go on answering while it runs.
        import threading

        def worker():
            outcome["code"] = subprocess.run(command).returncode
            GLib.idle_add(loop.quit)

        threading.Thread(target=worker, daemon=True).start()

    def on_name(connection, name):
        run_command()

    def on_lost(connection, name):
        print("notification_server: could not own the name", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)
    GLib.timeout_add_seconds(120, loop.quit)
    loop.run()
    sys.exit(outcome["code"])


if __name__ == "__main__":
    main()
