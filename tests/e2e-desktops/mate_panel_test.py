#!/usr/bin/python3
"""The real program on the reference agent in MATE: mate-panel with its notification area (an
applet the bus starts, its own watcher) and marco as the window manager, on Xvfb and a private
session bus, observed from outside: screenshots of the panel, the X11 window tree, the window
manager's properties.

  test_tray   the icon drawn, never a label in its place (the applet draws an Ayatana label
              instead of the icon); the warning artwork while the agent reports a problem; a left
              click (the applet calls Activate with x 0) opens the program's own menu at the
              icon; "Open cockpit" from it brings the window forward from behind another
              application's window and back from minimised; "Quit Brisel" from it

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import unittest

import desktop_hosts as hosts
import e2e


class MatePanelEndToEnd(hosts.X11DesktopTestCase):
    def test_tray(self):
        xvfb, workdir, check = self.xvfb, self.workdir, self.check
        session = self.session(hosts.MatePanel, first_poll=True)
        reader, item, (x, y) = session.reader, session.item, session.icon
        program = session.program
        shot = os.path.join(workdir, "shot.png")
        around_icon = (max(0, x - 14), max(0, y - 14), 28, 28)
        try:
            check("XAyatanaLabel" not in reader.properties(item), "no label property for the applet to draw")
            check(y < 36, "the icon is drawn in the top panel at (%d, %d)" % (x, y))
            self.check_warning_artwork(session, around_icon, shot, also=lambda: check(
                hosts.icon_position(xvfb, shot, around_icon) is not None,
                "an icon, not a label: the artwork's blue is there"))

            # The applet calls Activate(0, y): the program's menu opens at the icon all the same.
            xvfb.click(x, y)
            menu = e2e.eventually(lambda: next((m for m in hosts.popup_menus(xvfb)
                                                if hosts.net_wm_pid(xvfb, m) == program.pid), None), 20)
            if check(menu is not None, "a left click opens the program's own menu"):
                origin = menu.translate_coords(xvfb.x.screen().root, 0, 0)
                left, top, width = -origin.x, -origin.y, menu.get_geometry().width
                check(left <= x <= left + width + 40 and top < 80,
                      "at the icon (%d, %d): the menu is at (%d, %d), %d px wide" % (x, y, left, top, width))
                hosts.press_keys(xvfb, "Escape")
                check(e2e.eventually(lambda: not hosts.popup_menus(xvfb), 10), "Escape closes it")

            # "Open cockpit" from the program's menu, in front of another application's window.
            self.check_brought_forward(session, lambda: self.choose_from_menu(
                (x, y), 1, ("Down", "Return"), menu_of=program.pid))

            daemons = e2e.daemons_of(session.home)
            if self.choose_from_menu((x, y), 1, ("Up", "Return"), menu_of=program.pid):
                self.check_quit(program, daemons, "\"Quit Brisel\" from the program's menu")
        finally:
            session.close()


if __name__ == "__main__":
    unittest.main()
