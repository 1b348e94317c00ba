#!/usr/bin/python3
"""The real program on the reference agent with trayer, an XEmbed system tray, and no
StatusNotifierWatcher on the bus: the program falls back to an XEmbed icon. Under Xvfb on a private
bus, used with pointer and keys (XTEST) and observed through the X11 window tree and screenshots.

  test_fallback   the icon is embedded in the tray and drawn; hovering shows the tooltip; a click
                  opens the menu, whose "Quit Brisel" ends program and daemon

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import unittest

import desktop_hosts as hosts
import e2e
from panel import has_owner, session_bus


class TrayerEndToEnd(hosts.X11DesktopTestCase):
    def test_fallback(self):
        xvfb, check = self.xvfb, self.check
        tray = hosts.Trayer(xvfb, self.workdir)
        self.cleanups.append(tray.stop)
        home = e2e.AgentHome(self.workdir)
        program = self.start(home)
        check(not has_owner(session_bus(), hosts.WATCHER), "no watcher on the bus")
        window = e2e.wait_until(lambda: xvfb.viewable_window("Brisel"), 60, "the window")
        icons = e2e.eventually(tray.embedded, 60)
        check(icons is not None and len(icons) == 1, "one icon embedded in the tray: %r" % icons)
        xvfb.request_close(window)
        check(e2e.eventually(lambda: not xvfb.is_viewable(window), 20),
              "a close request hides the window while the tray shows the icon")
        shot = os.path.join(self.workdir, "tray.png")
        where = e2e.eventually(lambda: hosts.icon_position(xvfb, shot, tray.region()), 30)
        check(where is not None, "the tray draws the program's icon")
        if where is None:
            return
        before = {w.id for w in hosts.popups(xvfb)}
        hosts.hover(xvfb, *where)
        check(e2e.eventually(lambda: [w for w in hosts.popups(xvfb) if w.id not in before], 20),
              "hovering the icon shows the tooltip")
        xvfb.click(*where)
        check(e2e.eventually(lambda: hosts.open_menu(xvfb), 20), "a click opens the menu")
        self.quit_from_open_menu(program, home)
        check(e2e.eventually(lambda: not tray.embedded(), 10), "the icon leaves the tray")


if __name__ == "__main__":
    unittest.main()
