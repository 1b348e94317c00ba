"""A desktop panel as the tray sees it, played over D-Bus: owns org.kde.StatusNotifierWatcher,
takes item registrations, reads an item's properties and menu and clicks menu entries through the
menu's Event method, as a real panel does. Host runs the tray program the tests drive."""

import html
import queue
import subprocess
import threading

from gi.repository import Gio, GLib

import e2e

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
</interface></node>"""


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(bus, name, path, iface, method, args, reply):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def has_owner(bus, name):
    return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                GLib.Variant("(s)", (name,)), "(b)")[0]


def item_address(entry):
    """(bus name, object path) of an item as a watcher lists it: a bus name alone (the item at
    the usual path), or followed by its path, directly (":1.7/path") or after "@" (":1.7@/path")."""
    for i, ch in enumerate(entry):
        if ch == "/":
            return entry[:i], entry[i:]
        if ch == "@":
            return entry[:i], entry[i + 1:]
    return entry, ITEM_PATH


def connection_pid(bus, name):
    """The process id of the connection that owns `name`, or None once it is gone."""
    try:
        return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
    except GLib.Error:
        return None


def connections_of(bus, pid):
    """The unique names of process `pid`'s connections to the bus."""
    names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                 None, "(as)")[0]
    return [name for name in names if name.startswith(":") and connection_pid(bus, name) == pid]


def item_owner(bus, pid):
    """The unique name of the connection of process `pid` that serves a status item at the usual
    path, or None."""
    for name in connections_of(bus, pid):
        try:
            call(bus, name, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", (ITEM_IFACE, "Id")), "(v)")
            return name
        except GLib.Error:
            continue
    return None


class ItemReader:
    """Reads an item's properties and menu and clicks its menu entries, as any panel does. An
    item is named as a watcher lists it (see item_address)."""

    def __init__(self, bus=None):
        self.bus = bus or session_bus()

    def properties(self, name):
        bus_name, path = item_address(name)
        return call(self.bus, bus_name, path, "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")[0]

    def tooltip(self, name):
        """The tooltip as a host shows it: its title, then its description's lines (the
        description is markup: read as text)."""
        _icon, _pixmaps, title, description = self.properties(name)["ToolTip"]
        return title + ("\n" + html.unescape(description) if description else "")

    def menu_call(self, name, method, args, reply):
        return call(self.bus, item_address(name)[0], self.properties(name)["Menu"], MENU_IFACE, method, args, reply)

    def menu(self, name):
        """[(dbus id, properties)] of the root's children, in order."""
        _revision, (_root, _props, children) = self.menu_call(
            name, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child_id, props) for (child_id, props, _grand) in children]

    def entry(self, name, label_prefix):
        for dbus_id, props in self.menu(name):
            if props.get("label", "").startswith(label_prefix):
                return dbus_id, props
        return None, None

    def click_id(self, name, dbus_id):
        self.menu_call(name, "Event", GLib.Variant("(isvu)", (dbus_id, "clicked", GLib.Variant("s", ""), 0)), "()")

    def click(self, name, label_prefix):
        self.click_id(name, self.entry(name, label_prefix)[0])


class Panel(ItemReader):
    """Owns the watcher name from creation until close(); records (sender, service) registrations
    and lists the items it holds, as a real watcher does: a registration by object path is
    listed as the sender's unique name followed by the path. refuse=True answers every registration
    with an error; serving=False answers it as a watcher that has not got the method (yet) would,
    until the test sets `serving`; drop() lets an item go, with or without saying so, as a faulty
    host may.
    Like a real panel it answers at any time: it serves the bus from a thread of its own, whatever
    the test does meanwhile (the item reads the list of items after registering)."""

    def __init__(self, refuse=False, serving=True):
        super().__init__()
        self.registrations = []
        self.items = []
        self.refuse = refuse
        self.serving = serving
        self.owned = False
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        started = threading.Event()

        def serve():
            # Calls and name events are dispatched in the thread-default context at registration.
            self._context.push_thread_default()
            info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
            self.object_id = self.bus.register_object("/StatusNotifierWatcher", info, self._call, self._get, None)
            self.owner_id = Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                                           lambda *_: setattr(self, "owned", True), None)
            started.set()
            self._loop.run()
            self._context.pop_thread_default()

        self._thread = threading.Thread(target=serve, daemon=True)
        self._thread.start()
        started.wait(10)
        e2e.eventually(lambda: self.owned, 10)

    def _call(self, _bus, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            self.registrations.append((sender, service))
            if self.refuse:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "refused")
                return
            if not self.serving:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod",
                                             'No such method "RegisterStatusNotifierItem"')
                return
            if service.startswith("/"):
                service = sender + service
            if service not in self.items:
                self.items.append(service)
                self._emit("StatusNotifierItemRegistered", service)
        invocation.return_value(None)

    def _get(self, _bus, _sender, _path, _iface, name):
        return GLib.Variant("as", list(self.items)) if name == "RegisteredStatusNotifierItems" else None

    def _emit(self, signal, service):
        self.bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, signal, GLib.Variant("(s)", (service,)))

    def drop(self, service, announce=True):
        """Forgets the item; announce=False leaves it out of the list without a signal."""
        if service in self.items:
            self.items.remove(service)
        if announce:
            self._emit("StatusNotifierItemUnregistered", service)

    def close(self):
        Gio.bus_unown_name(self.owner_id)
        self.bus.unregister_object(self.object_id)
        self._loop.quit()
        self._thread.join(10)

    def wait_for_item(self, timeout):
        """The first item that registers, as listed, or None."""
        e2e.eventually(lambda: self.items, timeout)
        return self.items[0] if self.items else None


class Host:
    """The tray program, with its output lines read on a thread."""

    def __init__(self, path, env=None):
        self.bus = session_bus()
        self.process = subprocess.Popen([path], stdout=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self, timeout=10.0):
        """The next line of output within `timeout` seconds, or None."""
        line = e2e.eventually(self._take_line, timeout, interval=0.005)
        return line[0] if line else None

    def _take_line(self):
        try:
            return (self.lines.get_nowait(),)
        except queue.Empty:
            return None
