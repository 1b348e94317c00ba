#!/usr/bin/python3
"""The real program on the reference agent under a window manager (openbox) with no tray at all:
no StatusNotifierWatcher on the bus and no XEmbed tray on the screen. The closed window could not
come back, so a close request minimises it; once a tray host appears, closing hides again. Under
Xvfb on a private bus, observed through the window's WM_STATE and _NET_WM_STATE.

  test_minimise       a close request minimises the window; once a tray host appears, closing
                      hides again
  test_small_screen   on a 1280 × 800 screen the window opens smaller than its usual 1320 × 860,
                      with room for a title bar (without a window manager) and its frame wholly
                      on the screen (with one); its minimum size fits too

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import unittest

import desktop_hosts as hosts
import e2e
from panel import Panel


class NoHostEndToEnd(hosts.X11DesktopTestCase):
    def test_minimise(self):
        xvfb, check = self.xvfb, self.check
        wm = hosts.Openbox(xvfb, self.workdir)
        self.cleanups.append(wm.stop)
        home = e2e.AgentHome(self.workdir)
        program = self.start(home)
        window = e2e.wait_until(lambda: hosts.client_window(xvfb, "Brisel"), 60, "the window")
        xvfb.request_close(window)
        check(e2e.eventually(lambda: hosts.minimised(xvfb, window), 20),
              "without a tray a close request minimises the window: %r"
              % (hosts.window_states(xvfb, window),))
        check(program.alive(), "and the program goes on")

        # The stand-in watcher of the tray tests: the item registers, and closing hides again.
        panel = Panel()
        self.cleanups.append(panel.close)
        item = panel.wait_for_item(60)
        check(bool(item), "the item registers once a watcher appears: %r" % item)
        if not item:
            return
        panel.click(item, "Open cockpit")
        check(e2e.eventually(lambda: xvfb.is_viewable(window) and not hosts.minimised(xvfb, window),
                             20), "Open cockpit brings the window back")
        xvfb.request_close(window)
        check(e2e.eventually(lambda: not xvfb.is_viewable(window)
                             and not hosts.minimised(xvfb, window), 20),
              "with a tray a close request hides the window: %r" % (hosts.window_states(xvfb, window),))
        daemons = e2e.daemons_of(home)
        panel.click(item, "Quit Brisel")
        self.check_quit(program, daemons, "Quit Brisel")


    def test_small_screen(self):
        check = self.check
        screen = e2e.Xvfb(1280, 800)
        self.cleanups.append(screen.close)
        home = e2e.AgentHome(self.workdir)
        bundle = os.environ["BRISEL_BUNDLE"]
        # No window manager first: nothing shrinks the window but the program itself, and it
        # leaves room for a title bar.
        program = e2e.Brisel(os.path.join(bundle, "brisel"), screen, home, self.workdir)
        self.cleanups.append(program.kill)
        window = e2e.wait_until(lambda: hosts.client_window(screen, "Brisel"), 60, "the window")
        width, height = screen.geometry(window)
        check(width < 1280 and height <= 800 - 40,
              "the window fits the 1280 × 800 screen with room for a title bar: %d × %d" % (width, height))
        min_width, min_height = screen.min_size_hint(window)
        check((min_width, min_height) == (900, 600), "the usual minimum, which fits: %d × %d" % (min_width, min_height))
        check(program.quit() == 0, "the program ends cleanly")

        # With a window manager, its frame lies wholly on the screen.
        wm = hosts.Openbox(screen, self.workdir)
        self.cleanups.append(wm.stop)
        program = e2e.Brisel(os.path.join(bundle, "brisel"), screen, home, self.workdir)
        self.cleanups.append(program.kill)
        window = e2e.wait_until(lambda: hosts.client_window(screen, "Brisel"), 60, "the window")
        check(e2e.eventually(lambda: hosts.on_screen(screen, hosts.frame_of(screen, window)), 30),
              "the framed window lies wholly on the screen: %r" % (hosts.frame_of(screen, window),))
        check(screen.geometry(window) == (width, height), "at the size it chose: %r" % (screen.geometry(window),))
        check(program.quit() == 0, "the program ends cleanly")

if __name__ == "__main__":
    unittest.main()
