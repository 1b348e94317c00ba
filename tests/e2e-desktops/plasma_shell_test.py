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


def around(icon):
    """The 20 × 20 pixels about the icon's centre."""
    x, y = icon
    return (max(0, x - 10), max(0, y - 10), 20, 20)


class PlasmaShellEndToEnd(hosts.X11DesktopTestCase):
    # Plasma moves the icon along its panel while it lays out its other items: the icon is found
    # where it is now before every look at it and every click on it, never remembered.

    def test_tray(self):
        xvfb, workdir, check = self.xvfb, self.workdir, self.check
        start = time.monotonic()
        session = self.session(hosts.PlasmaShell, first_poll=True)
        print("Plasma and the program up, the icon drawn: %.1f s" % (time.monotonic() - start), flush=True)
        reader, item = session.reader, session.item
        plasma = session.panel.process.pid
        shot = os.path.join(workdir, "shot.png")

        def icon_now():
            """The icon's pixels where it is drawn now, or None while it is not found."""
            icon = hosts.icon_position(xvfb, shot, session.panel.icon_region)
            return hosts.region_pixels(xvfb, shot, around(icon)) if icon else None

        def warning_drawn():
            icon = hosts.icon_position(xvfb, shot, session.panel.icon_region)
            return icon and hosts.colour_position(shot, hosts.ATTENTION_AMBER, around(icon)) is not None

        try:
            calm = hosts.region_pixels(xvfb, shot, around(session.locate_icon()))
            reader.click(item, "Kill switch")
            if not check(e2e.eventually(warning_drawn, 45),
                         "the panel draws the warning artwork while the agent reports a problem"):
                print("the icon is at %r; its pixels %s the calm ones; Plasma %s" % (
                    hosts.icon_position(xvfb, shot, session.panel.icon_region),
                    "differ from" if icon_now() != calm else "are",
                    "runs" if session.panel.alive() else "has ended"), flush=True)
            reader.click(item, "Re-arm")
            check(e2e.eventually(lambda: not warning_drawn() and icon_now() == calm, 45),
                  "and the usual icon once the problem is gone, wherever the panel has it now")

            xvfb.click(*session.locate_icon())
            check(e2e.eventually(lambda: menus_of(xvfb, plasma), 20), "a left click opens Plasma's menu")
            check(not e2e.eventually(lambda: menus_of(xvfb, session.program.pid), 3),
                  "and no menu of the program's own")
            hosts.press_keys(xvfb, "Down", "Return")
            check(e2e.eventually(lambda: xvfb.is_viewable(session.window), 20),
                  "\"Open cockpit\" from Plasma's menu shows the window")
            xvfb.request_close(session.window)
            check(e2e.eventually(lambda: not xvfb.is_viewable(session.window), 20), "a close request hides it")

            daemons = e2e.daemons_of(session.home)
            xvfb.click(*session.locate_icon())
            check(e2e.eventually(lambda: menus_of(xvfb, plasma), 20), "the menu opens again")
            hosts.press_keys(xvfb, "Up", "Return")
            self.check_quit(session.program, daemons, "\"Quit Brisel\" from Plasma's menu")
        finally:
            session.close()
            print("the whole scenario: %.1f s" % (time.monotonic() - start), flush=True)


if __name__ == "__main__":
    unittest.main()
