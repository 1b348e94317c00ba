#!/usr/bin/python3
"""The real program on the reference agent under a window manager (openbox) with no tray at all:
no StatusNotifierWatcher on the bus and no XEmbed tray on the screen. The closed window could not
come back, so a close request minimises it; once a tray host appears, closing hides again. Under
Xvfb on a private bus, observed through the window's WM_STATE and _NET_WM_STATE.

  no_host_test.py minimise

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import sys

import desktop_hosts as hosts
import e2e
from panel import Panel, check


def run_minimise(workdir, xvfb):
    wm = hosts.Openbox(xvfb, workdir)
    home = e2e.AgentHome(workdir)
    program = e2e.Brisel(os.path.join(os.environ["BRISEL_BUNDLE"], "brisel"), xvfb, home, workdir)
    panel = None
    try:
        window = e2e.wait_until(lambda: hosts.client_window(xvfb, "Brisel"), 60, "the window")
        xvfb.request_close(window)
        check(hosts.eventually(lambda: hosts.minimised(xvfb, window), 20),
              "without a tray a close request minimises the window: %r"
              % (hosts.window_states(xvfb, window),))
        check(program.alive(), "and the program goes on")

        # The stand-in watcher of the tray tests: the item registers, and closing hides again.
        panel = Panel()
        item = panel.wait_for_item(60)
        check(bool(item), "the item registers once a watcher appears: %r" % item)
        if not item:
            return
        panel.click(item, "Open cockpit")
        check(hosts.eventually(lambda: xvfb.is_viewable(window) and not hosts.minimised(xvfb, window),
                               20), "Open cockpit brings the window back")
        xvfb.request_close(window)
        check(hosts.eventually(lambda: not xvfb.is_viewable(window)
                               and not hosts.minimised(xvfb, window), 20),
              "with a tray a close request hides the window: %r" % (hosts.window_states(xvfb, window),))
        daemons = hosts.daemons_of(home)
        panel.click(item, "Quit Brisel")
        hosts.check_quit(program, home, daemons, "Quit Brisel")
    finally:
        program.kill()
        if panel is not None:
            panel.close()
        wm.stop()


if __name__ == "__main__":
    sys.exit(hosts.run_x11_scenario({"minimise": run_minimise}))
