#!/usr/bin/python3
"""Plays the desktop panel for the tray: owns org.kde.StatusNotifierWatcher, receives the item's
registration, reads its properties and menu over D-Bus and clicks menu entries through Event, as a
real panel does. Run on a private session bus: dbus-run-session -- panel_test.py TRAY_HOST."""

import queue
import subprocess
import sys
import threading
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def spin_until(predicate, timeout=10.0):
    """Runs the main context until predicate() holds; False on time-out."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        context.iteration(False)
        time.sleep(0.005)
    return predicate()


class Host:
    """The tray program, with its output lines read on a thread."""

    def __init__(self, path):
        self.process = subprocess.Popen([path], stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                return self.lines.get_nowait()
            except queue.Empty:
                GLib.MainContext.default().iteration(False)
                time.sleep(0.005)
        return None


class Watcher:
    """The panel's watcher: records every item registration with its sender."""

    def __init__(self, bus):
        self.bus = bus
        self.registrations = []
        self.owned = False
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.object_id = bus.register_object("/StatusNotifierWatcher", info, self._call, self._get, None)
        self.owner_id = Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                                       self._acquired, None)

    def _acquired(self, *_):
        self.owned = True

    def _call(self, _bus, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.registrations.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _get(self, *_args):
        return None

    def close(self):
        Gio.bus_unown_name(self.owner_id)
        self.bus.unregister_object(self.object_id)


def call(bus, name, path, iface, method, args, reply_type):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def get_all(bus, name):
    return call(bus, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")[0]


def menu_layout(bus, name, menu_path):
    revision, (root_id, root_props, children) = call(
        bus, name, menu_path, MENU_IFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return [(child_id, props) for (child_id, props, _grand) in children]


def click(bus, name, menu_path, dbus_id):
    call(bus, name, menu_path, MENU_IFACE, "Event",
         GLib.Variant("(isvu)", (dbus_id, "clicked", GLib.Variant("s", ""), 0)), "()")


def expected_argb():
    out = bytearray()
    for y in range(32):
        for x in range(32):
            r, g, b, a = x * 8, y * 8, 255 - x * 8, 128 + x + y
            out += bytes((a, r, g, b))
    return bytes(out)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    host = Host(sys.argv[1])
    check(host.next_line() == "ready", "the host starts its tray")
    item_name = "org.kde.StatusNotifierItem-%d-1" % host.process.pid

    def has_owner(name):
        return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    # No watcher yet: the item owns its name and waits.
    check(spin_until(lambda: has_owner(item_name)), "the item owns " + item_name)
    check(host.process.poll() is None, "the item keeps running with no watcher on the bus")

    # A watcher appears: the item registers with its bus name.
    watcher = Watcher(bus)
    check(spin_until(lambda: watcher.owned and watcher.registrations), "registration once a watcher appears")
    if watcher.registrations:
        sender, service = watcher.registrations[0]
        check(service == item_name, "registered under its well-known name, got %r" % service)

    props = get_all(bus, item_name)
    check(props.get("Id") == "pill", "Id is pill: %r" % props.get("Id"))
    check(props.get("Title") == "Brisel", "Title names the application: %r" % props.get("Title"))
    check(props.get("Category") == "ApplicationStatus", "Category")
    check(props.get("Status") == "Active", "Status")
    check(props.get("ItemIsMenu") is True, "a click opens the menu")
    menu_path = props.get("Menu")
    check(menu_path == "/MenuBar", "Menu path: %r" % menu_path)
    check(props.get("ToolTip") == ("", [], "Brisel · starting", ""), "initial tooltip: %r" % (props.get("ToolTip"),))
    check(props.get("XAyatanaLabel") == "", "no title at creation: %r" % props.get("XAyatanaLabel"))
    pixmaps = props.get("IconPixmap") or []
    check(len(pixmaps) == 1 and pixmaps[0][0] == 32 and pixmaps[0][1] == 32, "one 32×32 icon")
    if pixmaps:
        check(bytes(pixmaps[0][2]) == expected_argb(), "icon pixels in ARGB32 network byte order")

    version = call(bus, item_name, menu_path, "org.freedesktop.DBus.Properties", "Get",
                   GLib.Variant("(ss)", (MENU_IFACE, "Version")), "(v)")[0]
    check(version >= 3, "dbusmenu version %r" % version)

    layout = menu_layout(bus, item_name, menu_path)
    expected = [
        ("Open cockpit", True), ("Health: checking…", False), None,
        ("Kill switch: stop new entries", True), ("Re-arm", True), None,
        ("Up to date", False), ("Quit Brisel", True),
    ]
    check(len(layout) == len(expected), "eight entries: %d" % len(layout))
    ids = {}
    for (dbus_id, entry_props), want in zip(layout, expected):
        if want is None:
            check(entry_props.get("type") == "separator", "separator at %d: %r" % (dbus_id, entry_props))
        else:
            label, enabled = want
            check(entry_props.get("label") == label, "label %r, got %r" % (label, entry_props.get("label")))
            check(entry_props.get("enabled", True) == enabled, "%r enabled %r" % (label, enabled))
            ids[label] = dbus_id

    # Disabled entries take no clicks: the next click seen is the enabled one after them.
    click(bus, item_name, menu_path, ids["Health: checking…"])
    click(bus, item_name, menu_path, ids["Up to date"])
    click(bus, item_name, menu_path, ids["Open cockpit"])
    check(host.next_line() == "clicked open", "only the enabled entry's click reaches the handler")

    # Changes from a background thread reach the panel with their signals.
    signals = []

    def on_signal(_bus, _sender, path, iface, name, params):
        signals.append((iface, name, params.unpack()))

    sub = bus.signal_subscribe(item_name, None, None, None, None, Gio.DBusSignalFlags.NONE, on_signal)
    click(bus, item_name, menu_path, ids["Kill switch: stop new entries"])
    check(host.next_line() == "clicked kill", "the kill entry's click")
    check(host.next_line() == "applied", "the report was applied")
    names = [name for (_iface, name, _args) in signals]
    check(spin_until(lambda: len(signals) >= 3), "three signals: %r" % names)
    names = [name for (_iface, name, _args) in signals]
    check(names[:3] == ["NewToolTip", "XAyatanaNewLabel", "ItemsPropertiesUpdated"], "signals in order: %r" % names)
    props = get_all(bus, item_name)
    tooltip = "Brisel ○ stale · $-42.10 · 1 position(s) · pulse 340s\n⚠ feed_b delayed"
    check(props.get("ToolTip") == ("", [], tooltip, ""), "tooltip with its line feed: %r" % (props.get("ToolTip"),))
    check(props.get("XAyatanaLabel") == "⚠", "warning title: %r" % props.get("XAyatanaLabel"))
    health = dict(menu_layout(bus, item_name, menu_path))[ids["Health: checking…"]]
    # An underscore is doubled: panels read a single one as a mnemonic mark.
    check(health.get("label") == "⚠ feed__b delayed", "health label: %r" % health.get("label"))
    check(health.get("enabled") is False, "health stays disabled")
    updated = [args for (_iface, name, args) in signals if name == "ItemsPropertiesUpdated"]
    check(updated and updated[0][0] == [(ids["Health: checking…"], {"label": "⚠ feed__b delayed"})],
          "ItemsPropertiesUpdated names the health item: %r" % (updated,))

    # An offered update: text, then enabled, and then it takes clicks.
    click(bus, item_name, menu_path, ids["Re-arm"])
    check(host.next_line() == "clicked rearm", "the re-arm entry's click")
    check(host.next_line() == "offered", "the update was offered")
    entry = dict(menu_layout(bus, item_name, menu_path))[ids["Up to date"]]
    check(entry.get("label") == "Install update 0.1.8 and restart" and entry.get("enabled") is True,
          "update entry offered and enabled: %r" % entry)
    click(bus, item_name, menu_path, ids["Up to date"])
    check(host.next_line() == "clicked update", "the enabled update entry takes clicks")

    # EventGroup: unknown ids come back as errors; known ones are clicked.
    errors = call(bus, item_name, menu_path, MENU_IFACE, "EventGroup",
                  GLib.Variant("(a(isvu))", ([(999, "clicked", GLib.Variant("s", ""), 0),
                                              (ids["Open cockpit"], "clicked", GLib.Variant("s", ""), 0)],)),
                  "(ai)")[0]
    check(errors == [999], "EventGroup reports unknown ids: %r" % errors)
    check(host.next_line() == "clicked open", "EventGroup clicks")

    # The panel restarts: its watcher goes and comes back; the item registers again.
    watcher.close()
    check(spin_until(lambda: not has_owner(WATCHER)), "the watcher is gone")
    watcher = Watcher(bus)
    check(spin_until(lambda: watcher.registrations), "registered again after the panel restarted")

    click(bus, item_name, menu_path, ids["Quit Brisel"])
    check(host.next_line() == "clicked quit", "the quit entry's click")
    try:
        code = host.process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        host.process.kill()
        code = None
    check(code == 0, "the host ends with 0 after quit: %r" % code)
    check(spin_until(lambda: not has_owner(item_name)), "the item's name is gone with the process")
    bus.signal_unsubscribe(sub)

    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
