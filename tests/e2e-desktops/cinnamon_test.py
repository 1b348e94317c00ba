#!/usr/bin/python3
"""The real program on the reference agent in Cinnamon (X11, on Xvfb with Mesa's software GL, a
private system bus): xapp-sn-watcher, which Cinnamon starts, owns the watcher and hands the item
to the panel's tray applet; Cinnamon is the window manager. On a private session bus, observed
from outside: screenshots of the panel, the X11 window tree, the window manager's properties.

  test_tray   the icon in the panel and no label; the warning artwork; a right click opens the
              watcher's menu of the exported one and none of the program's own; "Open cockpit"
              from it (which hands over no activation token, only the click's time) brings the
              window forward from behind another application's window and back from minimised;
              "Quit Brisel" from it

Cinnamon draws a whole desktop with software GL: its scenario takes turns with GNOME's and
Plasma's. Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import unittest

import desktop_hosts as hosts
import e2e


class CinnamonEndToEnd(hosts.X11DesktopTestCase):
    def test_tray(self):
        xvfb, workdir, check = self.xvfb, self.workdir, self.check
        session = self.session(hosts.Cinnamon, first_poll=True)
        reader, item, (x, y) = session.reader, session.item, session.icon
        program = session.program
        shot = os.path.join(workdir, "shot.png")
        around_icon = (max(0, x - 14), max(0, y - 14), 28, 28)
        try:
            check("XAyatanaLabel" not in reader.properties(item), "no label property")
            check(y > xvfb.x.screen().height_in_pixels - 40, "the icon is drawn in the bottom panel at (%d, %d)" % (x, y))
            self.check_warning_artwork(session, around_icon, shot)

            # A right click: the watcher's menu, and none of the program's own.
            xvfb.click(x, y, button=3)
            menu = e2e.eventually(lambda: hosts.popup_menus(xvfb), 20)
            check(bool(menu) and all(hosts.net_wm_pid(xvfb, m) != program.pid for m in menu),
                  "a right click opens the host's menu, not the program's")
            hosts.press_keys(xvfb, "Escape")
            check(e2e.eventually(lambda: not hosts.popup_menus(xvfb), 10), "Escape closes it")

            def host_menu(keys):
                return self.choose_from_menu((x, y), 3, keys)
            self.check_brought_forward(session, lambda: host_menu(("Down", "Return")))

            daemons = e2e.daemons_of(session.home)
            if host_menu(("Up", "Return")):
                self.check_quit(program, daemons, "\"Quit Brisel\" from the host's menu")
        finally:
            session.close()


if __name__ == "__main__":
    unittest.main()
