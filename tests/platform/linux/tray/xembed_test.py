#!/usr/bin/python3
"""The tray on X11 without a StatusNotifierWatcher, against a real XEmbed system tray (trayer) and
a stand-in panel on a private session bus: the icon docks in the tray, a click there opens the
menu, a watcher that appears takes the item over (the tray's icon goes), and the icon comes back
when the watcher leaves. Also: Activate from a panel opens the program's own menu at the point.

Run on a private session bus: dbus-run-session -- xembed_test.py TRAY_HOST (tests/support on
PYTHONPATH)."""

import os
import subprocess
import sys
import unittest

from gi.repository import GLib

import desktop_hosts as hosts
import e2e
from app_test_case import EndToEndTestCase
from panel import ITEM_PATH, MENU_IFACE, Host, Panel, call, item_owner

ITEM_IFACE = "org.kde.StatusNotifierItem"


def tray_window(xvfb):
    """trayer's panel window, or None."""
    for window in xvfb.x.screen().root.query_tree().children:
        try:
            if window.get_wm_name() == "panel" and window.get_wm_class() == ("panel", "trayer"):
                return window
        except Exception:
            continue
    return None


def docked_icons(xvfb):
    """The windows of the host docked in trayer's panel (its sockets hold the icons' plugs)."""
    panel = tray_window(xvfb)
    if panel is None:
        return []
    docked = []
    for socket in panel.query_tree().children:
        for plug in socket.query_tree().children:
            try:
                if plug.get_wm_class() == ("tray_host", "Tray_host") and xvfb.is_viewable(plug):
                    docked.append(plug)
            except Exception:
                continue
    return docked


def open_menus(xvfb):
    """The mapped popup menus on the screen, as (x, y, width, height)."""
    found = []
    for window in hosts.popup_menus(xvfb):
        try:
            g = window.get_geometry()
        except Exception:
            continue
        found.append((g.x, g.y, g.width, g.height))
    return found


# What a host does around a click, and how many menus of the program's own then show.
HOST_MENU_CASES = [
    ("Activate alone (lxqt-panel)", ["activate"], 1),
    ("Activate, then the host shows the exported menu (Plasma)", ["activate", "about-to-show", "opened"], 0),
    ("a double click on a host whose own menu is open (GNOME)", ["about-to-show", "opened", "activate"], 0),
    ("the host's menu just closed, then Activate (double click)", ["opened", "closed", "activate"], 0),
    ("Activate twice quickly", ["activate", "activate"], 1),
]


def activate(host, bus_name, x, y):
    """Calls the item's Activate at (x, y); True when it answers NotSupported."""
    try:
        call(host.bus, bus_name, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (x, y)), "()")
        return False
    except GLib.Error as error:
        return "NotSupported" in error.message


def menu_event(host, bus_name, step):
    """Tells the exported menu what a host does with it: about-to-show, opened or closed."""
    if step == "about-to-show":
        call(host.bus, bus_name, "/MenuBar", MENU_IFACE, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
    else:
        call(host.bus, bus_name, "/MenuBar", MENU_IFACE, "Event",
             GLib.Variant("(isvu)", (0, step, GLib.Variant("s", ""), 0)), "()")


def close_menus(xvfb):
    """A click far from any menu closes an open one."""
    xvfb.click(800, 300)
    return e2e.eventually(lambda: not open_menus(xvfb), 10)


class XembedTest(EndToEndTestCase):
    def test_the_icon_docks_in_an_xembed_tray_without_a_watcher(self):
        check = self.check
        with e2e.session() as (workdir, xvfb):
            env = dict(os.environ, DISPLAY=xvfb.name, NO_AT_BRIDGE="1")
            trayer = subprocess.Popen(["trayer"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            host = Host(TRAY_HOST, env)
            try:
                check(host.next_line() == "ready", "the host starts its tray")
                bus_name = e2e.eventually(lambda: item_owner(host.bus, host.process.pid), 10)
                check(bool(bus_name), "the item is on the bus")

                # No watcher: the XEmbed icon docks in the system tray.
                icons = e2e.eventually(lambda: docked_icons(xvfb), 30)
                check(len(icons) == 1, "one icon docked in trayer: %r" % icons)
                if not icons:
                    return
                geometry = icons[0].translate_coords(xvfb.x.screen().root, 0, 0)
                size = icons[0].get_geometry()
                icon_x, icon_y = -geometry.x + size.width // 2, -geometry.y + size.height // 2

                # A click on it opens the menu; a click on "Quit Brisel" there would end the host, so
                # the menu is only opened and closed here.
                xvfb.click(icon_x, icon_y)
                check(bool(e2e.eventually(lambda: open_menus(xvfb), 10)), "a click on the docked icon opens the menu")
                check(close_menus(xvfb), "the menu closes again")

                # A panel that calls Activate at a point and shows no menu of its own gets the
                # program's own menu there.
                check(activate(host, bus_name, 300, 200), "Activate answers with an error, for hosts that open the menu")
                menus = e2e.eventually(lambda: open_menus(xvfb), 10)
                check(bool(menus) and menus[0][:2] == (300, 200), "Activate opens the menu at the point: %r" % menus)

                # A text wider than the open menu: the menu is measured again and shows it whole.
                if menus:
                    width = menus[0][2]
                    call(host.bus, bus_name, "/MenuBar", MENU_IFACE, "Event",
                         GLib.Variant("(isvu)", (4, "clicked", GLib.Variant("s", ""), 0)), "()")
                    check(host.next_line() == "clicked kill" and host.next_line() == "applied", "a wider health text")
                    grown = e2e.eventually(lambda: [m for m in open_menus(xvfb) if m[2] > width], 10)
                    check(bool(grown) and grown[0][:2] == (300, 200),
                          "the open menu grows to the new text, at the same point: %r (was %d wide)" % (grown, width))
                check(close_menus(xvfb), "the menu closes again")

                # One menu per click: what the host does after (or just before) Activate decides.
                for what, host_does, menus_wanted in HOST_MENU_CASES:
                    e2e.pause(1.2)  # the previous case's host menu is no longer recent
                    for step in host_does:
                        if step == "activate":
                            activate(host, bus_name, 320, 220)
                        else:
                            menu_event(host, bus_name, step)
                    # The program waits 0.4 s for a host menu: 3 s is well past it.
                    e2e.pause(3)
                    found = open_menus(xvfb)
                    check(len(found) == menus_wanted, "%s: %d menu(s) of the program's, got %r" % (what, menus_wanted, found))
                    if found:
                        close_menus(xvfb)
                    menu_event(host, bus_name, "closed")

                # A watcher appears: the item registers there and leaves the system tray.
                watcher = Panel()
                check(e2e.eventually(lambda: watcher.registrations, 10), "the item registers with the new watcher")
                check(e2e.eventually(lambda: not docked_icons(xvfb), 10), "the XEmbed icon leaves the tray: one item, not two")

                # The watcher leaves: the icon docks again.
                watcher.close()
                check(len(e2e.eventually(lambda: docked_icons(xvfb), 20) or []) == 1, "the XEmbed icon comes back")

                # Quit from the docked icon's menu.
                icons = docked_icons(xvfb)
                geometry = icons[0].translate_coords(xvfb.x.screen().root, 0, 0)
                xvfb.click(-geometry.x + size.width // 2, -geometry.y + size.height // 2)
                menus = e2e.eventually(lambda: open_menus(xvfb), 10)
                check(bool(menus), "the menu opens from the docked icon again")
                if menus:
                    x, y, width, height = menus[0]
                    # "Quit Brisel" is the last of eight entries: near the menu's bottom edge.
                    xvfb.click(x + width // 2, y + height - 12)
                    check(host.next_line(15) == "clicked quit", "\"Quit Brisel\" from the docked icon's menu")
                    try:
                        code = host.process.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        code = None
                    check(code == 0, "the host ends with 0: %r" % code)
            finally:
                if host.process.poll() is None:
                    host.process.kill()
                trayer.kill()
                trayer.wait()


if __name__ == "__main__":
    TRAY_HOST = sys.argv.pop(1)  # the rest are unittest's
    unittest.main()
