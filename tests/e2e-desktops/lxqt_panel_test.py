#!/usr/bin/python3
"""The real program on the reference agent with lxqt-panel as the tray host (its statusnotifier
plugin is its own watcher), under Xvfb on a private bus, used as a user would: pointer and keys
through XTEST, observed through screenshots and the X11 window tree.

  test_hosting     the icon in the panel; hovering shows the tooltip; the menu from a right click;
                   its "Quit Brisel" ends the program and its daemon
  test_left_click  a left click on the icon opens the menu
  test_relabel     the panel's own menu, open, widens when an entry's text grows

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import unittest

import desktop_hosts as hosts
import e2e


class LxqtPanelEndToEnd(hosts.X11DesktopTestCase):
    def test_hosting(self):
        xvfb, check = self.xvfb, self.check
        session = self.session(hosts.LxqtPanel)
        reader, item, (x, y) = session.reader, session.item, session.icon
        try:
            check(e2e.eventually(lambda: reader.tooltip(item).startswith("Brisel\n●"), 90),
                  "the tooltip after the first poll: %r" % reader.tooltip(item))
            # Hovering: the panel's tooltip window appears, and fits the screen.
            self.check_tooltip_fits(session)

            xvfb.click(x, y, button=3)
            check(e2e.eventually(lambda: hosts.open_menu(xvfb), 20), "a right click opens the menu")
            self.quit_from_open_menu(session.program, session.home)
        finally:
            session.close()

    def test_left_click(self):
        xvfb = self.xvfb
        session = self.session(hosts.LxqtPanel)
        x, y = session.icon
        try:
            xvfb.click(x, y, button=1)
            self.check(e2e.eventually(lambda: hosts.open_menu(xvfb), 20), "a left click opens the menu")
            self.quit_from_open_menu(session.program, session.home)
        finally:
            session.close()

    def test_relabel(self):
        self.check_relabel(hosts.LxqtPanel, button=3, open_menu_grows=True)


if __name__ == "__main__":
    unittest.main()
