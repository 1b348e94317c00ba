#!/usr/bin/python3
"""A desktop notification service for tests: owns org.freedesktop.Notifications on the session
bus, records every Notify call as one JSON line in the file named by its first argument, and lets
a test act as the user through a small extra interface: InvokeAction(id, action) emits
ActionInvoked from the service, as a real server does when the user clicks an action button. A
notice that replaces a shown one keeps its id; a resident one stays open after its action.

    notification_server.py RECORD [--no-actions]
"""

import json
import sys

from gi.repository import Gio, GLib

SERVICE = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.brisel.TestNotifications">
    <method name="InvokeAction"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


def main():
    record = sys.argv[1]
    capabilities = ["body"] if "--no-actions" in sys.argv else ["actions", "body"]
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    loop = GLib.MainLoop()
    next_id = [0]
    resident = set()
    closed = set()

    def emit(connection, signal, parameters):
        connection.emit_signal(None, PATH, SERVICE, signal, parameters)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "brisel-tests", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            # A notice that replaces a shown one keeps its id, as desktop notification servers do.
            if replaces == 0 or replaces in closed:
                next_id[0] += 1
                notification = next_id[0]
            else:
                notification = replaces
            if hints.get("resident"):
                resident.add(notification)
            else:
                resident.discard(notification)
            with open(record, "a") as f:
                f.write(json.dumps({"id": notification, "app": app, "icon": icon, "summary": summary, "body": body,
                                    "desktop_entry": hints.get("desktop-entry"),
                                    "actions": actions, "sender": sender, "replaces": replaces,
                                    "urgency": hints.get("urgency", 1),
                                    "resident": bool(hints.get("resident")),
                                    "timeout": timeout}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (notification,)))
        elif method == "CloseNotification":
            closed.add(parameters.unpack()[0])
            with open(record + ".closed", "a") as f:
                f.write(json.dumps({"id": parameters.unpack()[0], "sender": sender}) + "\n")
            emit(connection, "NotificationClosed", GLib.Variant("(uu)", (parameters.unpack()[0], 3)))
            invocation.return_value(None)
        elif method == "InvokeAction":
            notification, action = parameters.unpack()
            emit(connection, "ActionInvoked", GLib.Variant("(us)", (notification, action)))
            # A resident notice stays after its action, until it is replaced or closed.
            if notification not in resident:
                closed.add(notification)
                emit(connection, "NotificationClosed", GLib.Variant("(uu)", (notification, 2)))
            invocation.return_value(None)

    def on_bus(connection, name):
        for interface in node.interfaces:
            connection.register_object(PATH, interface, on_call, None, None)

    def on_name(connection, name):
        with open(record + ".ready", "w") as f:
            f.write("ready\n")

    Gio.bus_own_name(Gio.BusType.SESSION, SERVICE, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                     lambda *args: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
