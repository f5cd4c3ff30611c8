"""A desktop notification server for tests: owns org.freedesktop.Notifications
on the session bus and records every Notify call, so a test can see the
notifications the agent sends. Run as a separate process:

    notification_server.py RECORD_FILE

Each Notify call is appended to RECORD_FILE as one JSON line with the app
name, summary, body and actions. Its capabilities leave out "actions": it
shows no buttons. The line "ready" goes to stdout once the name is owned.
"""
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


class Server:
    def __init__(self, record_path):
        self.record_path = record_path
        self.next_id = 1

    def call(self, conn, sender, path, iface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("kelvo-test-notifications", "test", "1.0", "1.2")))
        elif method == "Notify":
            app_name, _replaces, icon, summary, body, actions, hints, _timeout = params.unpack()
            image = hints.get("image-data") or hints.get("image_data")
            with open(self.record_path, "a", encoding="utf-8") as f:
                f.write(json.dumps({"app_name": app_name, "summary": summary, "body": body, "actions": actions,
                                    "icon": icon,
                                    "desktop_entry": hints.get("desktop-entry"),
                                    "image_size": list(image[:2]) if image else None}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (self.next_id,)))
            self.next_id += 1
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    server = Server(sys.argv[1])
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    loop = GLib.MainLoop()

    def on_bus(conn, _name):
        conn.register_object("/org/freedesktop/Notifications", info, server.call, None, None)

    def on_name(_conn, _name):
        print("ready", flush=True)

    def on_lost(_conn, _name):
        print("name lost", flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)
    loop.run()


if __name__ == "__main__":
    main()
