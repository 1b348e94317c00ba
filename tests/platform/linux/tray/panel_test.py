#!/usr/bin/python3
"""Plays the desktop panel for the tray: owns org.kde.StatusNotifierWatcher, receives the item's
registration, reads its properties and menu over D-Bus and clicks menu entries through Event, as a
real panel does. Run on a private session bus: dbus-run-session -- panel_test.py TRAY_HOST."""

import os
import subprocess
import sys
import unittest

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import e2e  # noqa: E402
from app_test_case import EndToEndTestCase  # noqa: E402
from panel import ITEM_PATH, MENU_IFACE, WATCHER, Host, Panel, call, has_owner, item_owner, session_bus  # noqa: E402

def expected_argb(size, shade=0):
    """The host's test image of that size in ARGB32, network byte order; shade 1 is its attention variant."""
    out = bytearray()
    for y in range(size):
        for x in range(size):
            r, g, b, a = x * 8, y * 8 + shade, 255 - x * 8, 128 + x + y
            out += bytes((a, r, g, b))
    return bytes(out)


def pixmaps_match(pixmaps, shade):
    sizes = [(w, h) for (w, h, _data) in pixmaps]
    return sizes == [(16, 16), (32, 32)] and all(bytes(data) == expected_argb(w, shade) for (w, _h, data) in pixmaps)


class PanelTest(EndToEndTestCase):
    def test_panel_reads_and_drives_the_item(self):
        check = self.check
        bus = session_bus()
        # No display: the tray on the session bus alone, as on a machine without X11.
        host = Host(TRAY_HOST, {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
        check(host.next_line() == "ready", "the host starts its tray")

        # No watcher yet: the item is on the bus and waits.
        item_name = e2e.eventually(lambda: item_owner(bus, host.process.pid), 10)
        check(bool(item_name), "the item is on the bus")
        check(host.process.poll() is None, "the item keeps running with no watcher on the bus")

        # A watcher appears: the item registers its object path, from its own connection.
        watcher = Panel()
        check(e2e.eventually(lambda: watcher.owned and watcher.registrations, 10), "registration once a watcher appears")
        check(watcher.registrations[:1] == [(item_name, ITEM_PATH)],
              "registered by its object path from its own connection: %r" % watcher.registrations[:1])

        props = watcher.properties(item_name)
        check(props.get("Id") == "pill", "Id is pill: %r" % props.get("Id"))
        check(props.get("Title") == "Brisel", "Title names the application: %r" % props.get("Title"))
        check(props.get("Category") == "ApplicationStatus", "Category")
        check(props.get("Status") == "Active", "Status")
        check(props.get("ItemIsMenu") is True, "a click opens the menu")
        menu_path = props.get("Menu")
        check(menu_path == "/MenuBar", "Menu path: %r" % menu_path)
        check(props.get("ToolTip") == ("", [], "Brisel", "starting"), "initial tooltip: a short title, the state beneath: %r"
              % (props.get("ToolTip"),))
        check("XAyatanaLabel" not in props and "XAyatanaLabelGuide" not in props,
              "no label property, which MATE would draw in place of the icon: %r" % sorted(props))
        check(pixmaps_match(props.get("IconPixmap") or [], 0), "the icon at 16 and 32 pixels, ARGB32 in network byte order")
        check(pixmaps_match(props.get("AttentionIconPixmap") or [], 1), "the attention icon at the same sizes")
        check(props.get("IconName") == "", "no theme icon name without an installed icon: %r" % props.get("IconName"))

        # Without a display the program cannot open a menu of its own at a point: Activate answers
        # with an error, on which panels open the exported menu themselves.
        try:
            call(bus, item_name, ITEM_PATH, "org.kde.StatusNotifierItem", "Activate",
                 GLib.Variant("(ii)", (10, 10)), "()")
            check(False, "Activate without a display answers with an error")
        except GLib.Error as error:
            check("NotSupported" in error.message, "Activate without a display: %s" % error.message)

        version = call(bus, item_name, menu_path, "org.freedesktop.DBus.Properties", "Get",
                       GLib.Variant("(ss)", (MENU_IFACE, "Version")), "(v)")[0]
        check(version >= 3, "dbusmenu version %r" % version)

        layout = watcher.menu(item_name)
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
        watcher.click_id(item_name, ids["Health: checking…"])
        watcher.click_id(item_name, ids["Up to date"])
        watcher.click_id(item_name, ids["Open cockpit"])
        check(host.next_line() == "clicked open", "only the enabled entry's click reaches the handler")

        # Changes from a background thread reach the panel with their signals.
        signals = []

        def on_signal(_bus, _sender, path, iface, name, params):
            signals.append((iface, name, params.unpack()))

        revision_before = watcher.menu_call(item_name, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                                            "(u(ia{sv}av))")[0]
        sub = bus.signal_subscribe(item_name, None, None, None, None, Gio.DBusSignalFlags.NONE, on_signal)
        watcher.click_id(item_name, ids["Kill switch: stop new entries"])
        check(host.next_line() == "clicked kill", "the kill entry's click")
        check(host.next_line() == "applied", "the report was applied")
        names = [name for (_iface, name, _args) in signals]
        expected_signals = ["NewToolTip", "NewStatus", "NewIcon", "ItemsPropertiesUpdated", "LayoutUpdated"]
        check(e2e.eventually(lambda: len(signals) >= len(expected_signals), 10), "five signals")
        names = [name for (_iface, name, _args) in signals]
        check(names[:5] == expected_signals, "signals in order: %r" % names)
        props = watcher.properties(item_name)
        check(props.get("Status") == "NeedsAttention", "a warning asks for attention: %r" % props.get("Status"))
        check(pixmaps_match(props.get("IconPixmap") or [], 1),
              "while it needs attention the icon is the attention artwork too, for panels that ignore the status")
        status_args = [args for (_iface, name, args) in signals if name == "NewStatus"]
        check(status_args[:1] == [("NeedsAttention",)], "NewStatus carries the status: %r" % status_args)
        figures = "○ stale\n$-42.10\n1 position(s)\npulse 340s\n⚠ Kill switch engaged: no new entries, feed_b delayed"
        check(props.get("ToolTip") == ("", [], "Brisel", figures), "the figures one per line beneath the title: %r"
              % (props.get("ToolTip"),))
        check("XAyatanaLabel" not in props, "a warning is the artwork, never a label: %r" % props.get("XAyatanaLabel"))
        health = dict(watcher.menu(item_name))[ids["Health: checking…"]]
        # An underscore is doubled: panels read a single one as a mnemonic mark.
        check(health.get("label") == "⚠ Kill switch engaged: no new entries, feed__b delayed", "health label: %r" % health.get("label"))
        check(health.get("enabled") is False, "health stays disabled")
        updated = [args for (_iface, name, args) in signals if name == "ItemsPropertiesUpdated"]
        check(updated and updated[0][0] == [(ids["Health: checking…"], {"label": "⚠ Kill switch engaged: no new entries, feed__b delayed"})],
              "ItemsPropertiesUpdated names the health item: %r" % (updated,))
        # A new text may need a wider menu: the layout revision goes up, so hosts lay the menu out again.
        layout_updates = [args for (_iface, name, args) in signals if name == "LayoutUpdated"]
        revision_after = watcher.menu_call(item_name, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                                           "(u(ia{sv}av))")[0]
        check(layout_updates and layout_updates[0] == (revision_after, 0) and revision_after > revision_before,
              "LayoutUpdated(%r) carries the new revision %r (was %r)" % (layout_updates, revision_after, revision_before))

        # An offered update: text, then enabled, and then it takes clicks.
        watcher.click_id(item_name, ids["Re-arm"])
        check(host.next_line() == "clicked rearm", "the re-arm entry's click")
        check(host.next_line() == "offered", "the update was offered")
        entry = dict(watcher.menu(item_name))[ids["Up to date"]]
        check(entry.get("label") == "Install update 0.1.8 and restart" and entry.get("enabled") is True,
              "update entry offered and enabled: %r" % entry)
        watcher.click_id(item_name, ids["Up to date"])
        check(host.next_line() == "clicked update", "the enabled update entry takes clicks")
        check(host.next_line() == "applied", "the healthy report was applied")
        props = watcher.properties(item_name)
        check(props.get("Status") == "Active" and "XAyatanaLabel" not in props,
              "no warning: Active again, no label: %r %r" % (props.get("Status"), props.get("XAyatanaLabel")))
        check(pixmaps_match(props.get("IconPixmap") or [], 0), "and the usual icon again")

        # EventGroup: unknown ids come back as errors; known ones are clicked.
        errors = call(bus, item_name, menu_path, MENU_IFACE, "EventGroup",
                      GLib.Variant("(a(isvu))", ([(999, "clicked", GLib.Variant("s", ""), 0),
                                                  (ids["Open cockpit"], "clicked", GLib.Variant("s", ""), 0)],)),
                      "(ai)")[0]
        check(errors == [999], "EventGroup reports unknown ids: %r" % errors)
        check(host.next_line() == "clicked open", "EventGroup clicks")

        # The panel restarts: its watcher goes and comes back; the item registers again.
        watcher.close()
        check(e2e.eventually(lambda: not has_owner(bus, WATCHER), 10), "the watcher is gone")
        watcher = Panel()
        check(e2e.eventually(lambda: watcher.registrations, 10), "registered again after the panel restarted")

        watcher.click_id(item_name, ids["Quit Brisel"])
        check(host.next_line() == "clicked quit", "the quit entry's click")
        try:
            code = host.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            host.process.kill()
            code = None
        check(code == 0, "the host ends with 0 after quit: %r" % code)
        check(e2e.eventually(lambda: not has_owner(bus, item_name), 10), "the item's connection is gone with the process")
        bus.signal_unsubscribe(sub)



if __name__ == "__main__":
    TRAY_HOST = sys.argv.pop(1)  # the rest are unittest's
    unittest.main()
