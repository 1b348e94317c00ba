#!/usr/bin/python3
"""The real program on the reference agent in KDE Plasma (X11, on Xvfb, software Qt Quick): kded5
with its status notifier watcher, kwin_x11 and plasmashell, whose system tray is the host, on a
private session bus, observed from outside (screenshots, the X11 window tree).

  test_tray   the icon in the panel; a left click opens Plasma's menu of the exported one and no
              menu of the program's own (Plasma calls Activate and opens its menu on the error);
              the warning artwork; "Open cockpit" and "Quit Brisel" from Plasma's menu

Not part of CI (Plasma is a large install): registered with CTest only where plasmashell is
installed. Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import time
import unittest

import desktop_hosts as hosts
import e2e


def menus_of(xvfb, pid):
    """The open popup menus whose window belongs to process `pid` (_NET_WM_PID)."""
    net_wm_pid = xvfb.x.intern_atom("_NET_WM_PID")
    found = []
    for window in hosts.popup_menus(xvfb):
        try:
            prop = window.get_full_property(net_wm_pid, 0)
        except Exception:
            continue
        if prop and prop.value and prop.value[0] == pid:
            found.append(window)
    return found


class PlasmaShellEndToEnd(hosts.X11DesktopTestCase):
    def test_tray(self):
        xvfb, workdir, check = self.xvfb, self.workdir, self.check
        start = time.monotonic()
        session = self.session(hosts.PlasmaShell, first_poll=True)
        print("Plasma and the program up, the icon drawn: %.1f s" % (time.monotonic() - start), flush=True)
        reader, item, (x, y) = session.reader, session.item, session.icon
        plasma = session.panel.process.pid
        shot = os.path.join(workdir, "shot.png")
        around_icon = (max(0, x - 10), max(0, y - 10), 20, 20)
        try:
            calm = hosts.region_pixels(xvfb, shot, around_icon)
            reader.click(item, "Kill switch")
            if not check(e2e.eventually(lambda: hosts.region_pixels(xvfb, shot, around_icon) != calm, 45),
                         "the panel draws the warning artwork while the agent reports a problem"):
                print("the icon was found at %r and is now at %r; Plasma %s" % (
                    (x, y), hosts.icon_position(xvfb, shot, session.panel.icon_region),
                    "runs" if session.panel.alive() else "has ended"), flush=True)
            reader.click(item, "Re-arm")
            check(e2e.eventually(lambda: hosts.region_pixels(xvfb, shot, around_icon) == calm, 45),
                  "and the usual icon once the problem is gone")

            xvfb.click(x, y)
            check(e2e.eventually(lambda: menus_of(xvfb, plasma), 20), "a left click opens Plasma's menu")
            check(not e2e.eventually(lambda: menus_of(xvfb, session.program.pid), 3),
                  "and no menu of the program's own")
            hosts.press_keys(xvfb, "Down", "Return")
            check(e2e.eventually(lambda: xvfb.is_viewable(session.window), 20),
                  "\"Open cockpit\" from Plasma's menu shows the window")
            xvfb.request_close(session.window)
            check(e2e.eventually(lambda: not xvfb.is_viewable(session.window), 20), "a close request hides it")

            daemons = e2e.daemons_of(session.home)
            xvfb.click(x, y)
            check(e2e.eventually(lambda: menus_of(xvfb, plasma), 20), "the menu opens again")
            hosts.press_keys(xvfb, "Up", "Return")
            self.check_quit(session.program, daemons, "\"Quit Brisel\" from Plasma's menu")
        finally:
            session.close()
            print("the whole scenario: %.1f s" % (time.monotonic() - start), flush=True)


if __name__ == "__main__":
    unittest.main()
