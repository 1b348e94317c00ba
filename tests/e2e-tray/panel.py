"""A desktop panel as the tray sees it, played over D-Bus: owns org.kde.StatusNotifierWatcher,
takes item registrations, reads an item's properties and menu and clicks menu entries through the
menu's Event method, as a real panel does."""

import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
</interface></node>"""


def spin_until(predicate, timeout):
    """Runs the main context until predicate() holds; returns its last value."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        context.iteration(False)
        time.sleep(0.01)


class Panel:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.registrations = []
        self.owned = False
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self._call, None, None)
        Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: setattr(self, "owned", True), None)
        spin_until(lambda: self.owned, 10)

    def _call(self, _bus, _sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.registrations.append(params.unpack()[0])
        invocation.return_value(None)

    def wait_for_item(self, timeout):
        """The bus name of the first item that registers, or None."""
        spin_until(lambda: self.registrations, timeout)
        return self.registrations[0] if self.registrations else None

    def _call_item(self, name, path, iface, method, args, reply):
        return self.bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply),
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def properties(self, name):
        return self._call_item(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                               GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")[0]

    def tooltip(self, name):
        return self.properties(name)["ToolTip"][2]

    def menu(self, name):
        """[(dbus id, properties)] of the root's children, in order."""
        path = self.properties(name)["Menu"]
        _revision, (_root, _props, children) = self._call_item(
            name, path, MENU_IFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child_id, props) for (child_id, props, _grand) in children]

    def entry(self, name, label_prefix):
        for dbus_id, props in self.menu(name):
            if props.get("label", "").startswith(label_prefix):
                return dbus_id, props
        return None, None

    def click(self, name, label_prefix):
        dbus_id, _props = self.entry(name, label_prefix)
        path = self.properties(name)["Menu"]
        self._call_item(name, path, MENU_IFACE, "Event",
                        GLib.Variant("(isvu)", (dbus_id, "clicked", GLib.Variant("s", ""), 0)), "()")
