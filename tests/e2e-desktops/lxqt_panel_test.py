#!/usr/bin/python3
"""The real program on the reference agent with lxqt-panel as the tray host (its statusnotifier
plugin is its own watcher), under Xvfb on a private bus, used as a user would: pointer and keys
through XTEST, observed through screenshots and the X11 window tree.

  lxqt_panel_test.py hosting     the icon in the panel; hovering shows the tooltip; the menu from
                                 a right click; its "Quit Brisel" ends the program and its daemon
  lxqt_panel_test.py left-click  a left click on the icon opens the menu
  lxqt_panel_test.py relabel     the panel's own menu, open, widens when an entry's text grows

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import sys

import desktop_hosts as hosts
from panel import check

def run_hosting(workdir, xvfb):
    session = hosts.Session(hosts.LxqtPanel, workdir, xvfb)
    reader, item, (x, y) = session.reader, session.item, session.icon
    try:
        check(hosts.eventually(lambda: reader.tooltip(item).startswith("Brisel ●"), 90),
              "the tooltip after the first poll: %r" % reader.tooltip(item))
        # Hovering: the panel's tooltip window appears.
        before = {w.id for w in hosts.popups(xvfb)}
        hosts.hover(xvfb, x, y)
        check(hosts.eventually(lambda: [w for w in hosts.popups(xvfb) if w.id not in before], 20),
              "hovering the icon shows the panel's tooltip")

        xvfb.click(x, y, button=3)
        check(hosts.eventually(lambda: hosts.open_menu(xvfb), 20), "a right click opens the menu")
        hosts.quit_from_open_menu(xvfb, session.program, session.home)
    finally:
        session.close()


def run_left_click(workdir, xvfb):
    session = hosts.Session(hosts.LxqtPanel, workdir, xvfb)
    x, y = session.icon
    try:
        xvfb.click(x, y, button=1)
        check(hosts.eventually(lambda: hosts.open_menu(xvfb), 20), "a left click opens the menu")
        hosts.quit_from_open_menu(xvfb, session.program, session.home)
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(hosts.run_x11_scenario({"hosting": run_hosting, "left-click": run_left_click,
                                     "relabel": hosts.relabel_scenario(
                                         hosts.LxqtPanel, button=3, open_menu_grows=True)}))
