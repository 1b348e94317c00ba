#!/usr/bin/python3
"""The real program on Wayland: a headless sway (software rendering) with waybar's tray as the
host, the program on GTK's Wayland backend, watched from outside through grim screenshots, sway's
window tree and the session bus. The seat has no pointer, so the menu is driven over D-Bus and the
page navigates by script.

  test_session     splash, then cockpit; the item in waybar's tray; close hides, "Open cockpit"
                   shows; "Quit Brisel" ends the program and its daemon
  test_no_tray     without a tray a close request leaves the window reachable; once waybar's
                   tray appears, closing hides it
  test_links       the navigation policy: a page's own navigations away from loopback (no click,
                   no key) are refused and open nothing; a loopback address loads in the window
  test_activation  xdg-activation: with the program's window open and another application's
                   window focused, "Open cockpit" after the host handed over a token
                   (ProvideXdgActivationToken) brings the window forward with the focus; without
                   a token the focus stays where it was; a second launch with a token
                   (XDG_ACTIVATION_TOKEN) brings it forward

Started as root, it runs itself as the user nobody (sway refuses root), on a private bus.
BRISEL_BUNDLE names the install tree."""

import os
import sys

sys.dont_write_bytecode = True
import desktop_hosts as hosts  # noqa: E402

hosts.run_as_session_user(__file__, sys.argv[1:])

import subprocess  # noqa: E402
import unittest  # noqa: E402

from gi.repository import GLib  # noqa: E402

import e2e  # noqa: E402
from panel import ItemReader, call  # noqa: E402

SPLASH_BACKGROUND = (0x15, 0x19, 0x1C)
COCKPIT_BACKGROUND = (0x0B, 0x0F, 0x14)
FIRST_PAINT = 60
AGENT_UP = 90

# A runtime that waits for the test's go-ahead (a file), then runs the real one: the window stays
# on its splash page until the test has seen it.
GATED_RUNTIME = """#!/bin/sh
while [ ! -e '{gate}' ]; do sleep 0.1; done
exec '{node}' "$@"
"""


def region_of(window):
    rect = window["rect"]
    return rect["x"], rect["y"], rect["width"], rect["height"]


def shows(sway, program, colour, share, shot):
    window = sway.window_of(program.pid)
    if window is None:
        return False
    sway.screenshot(shot)
    return e2e.colour_share(shot, colour, region_of(window)) >= share


# Only an activation gives the program's window the focus: a window that maps does not take it.
ACTIVATION_CONFIG = ["focus_on_window_activation focus", 'no_focus [app_id="com.brisel.desktop"]']
# Another application's window, which holds the focus meanwhile.
OTHER_WINDOW = """import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="other")
window.set_default_size(400, 300)
window.connect("destroy", Gtk.main_quit)
window.show()
Gtk.main()
"""


def issue_token(sway):
    """(the issuing client, a token the compositor issued); the client stays connected until its
    standard input is closed."""
    issuer = subprocess.Popen([os.environ["XDG_ACTIVATION_TOKEN_TOOL"]], env=sway.client_env(),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return issuer, issuer.stdout.readline().strip()


def focused(sway, pid):
    window = sway.window_of(pid)
    return bool(window and window.get("focused"))


class SwayWaybarEndToEnd(hosts.DesktopTestCase):
    """Each test gets a temporary folder as HOME (sway's runtime folder is made in it)."""

    def setUp(self):
        folder = hosts.workdir()
        self.workdir = folder.__enter__()
        self.addCleanup(folder.__exit__, None, None, None)
        home = os.environ.get("HOME")
        os.environ["HOME"] = self.workdir
        self.addCleanup(lambda: os.environ.update(HOME=home) if home else None)

    def start_sway(self, config_lines=()):
        sway = hosts.Sway(self.workdir, config_lines=config_lines)
        self.addCleanup(sway.stop)
        return sway

    def test_session(self):
        bundle, workdir, check = os.environ["BRISEL_BUNDLE"], self.workdir, self.check
        sway = self.start_sway()
        bar = hosts.Waybar(sway, workdir)
        gate = os.path.join(workdir, "go")
        gated = e2e.bundle_with_runtime(bundle, os.path.join(workdir, "Brisel"), GATED_RUNTIME.format(
            gate=gate, node=os.path.realpath(os.path.join(bundle, "node"))))
        home = e2e.AgentHome(workdir)
        program = e2e.Brisel(os.path.join(gated, "brisel"), None, home, workdir, sway.env())
        shot = os.path.join(workdir, "shot.png")
        reader = ItemReader()
        try:
            window = e2e.wait_until(lambda: sway.window_of(program.pid) or not program.alive(),
                                    FIRST_PAINT, "the window in sway's tree")
            check(program.alive(), "the program runs on Wayland")
            if not program.alive():
                return
            check(window.get("app_id") is not None and window.get("shell") == "xdg_shell",
                  "a native Wayland window (xdg_shell, app_id %r)" % window.get("app_id"))
            check(window.get("name") == "Brisel", "the window's title: %r" % window.get("name"))
            check(e2e.eventually(lambda: shows(sway, program, SPLASH_BACKGROUND, 0.8, shot),
                                   FIRST_PAINT, interval=0.5), "the splash page is drawn")

            with open(gate, "w"):
                pass
            e2e.wait_until(lambda: "GET / 200" in home.log_text(), AGENT_UP, "the cockpit page to load")
            check(e2e.eventually(lambda: shows(sway, program, COCKPIT_BACKGROUND, 0.5, shot),
                                   FIRST_PAINT, interval=0.5), "the cockpit is drawn")

            # waybar's tray: the item is registered and its icon drawn in the bar.
            item = e2e.wait_until(lambda: hosts.item_of(reader.bus, program.pid), 60,
                                  "the item in waybar's watcher")
            bar_region = (0, 0, sway.width, bar.height)
            check(e2e.eventually(lambda: e2e.colour_share(sway.screenshot(shot), hosts.ICON_BLUE,
                                                            bar_region, tolerance=40) > 0,
                                   30, interval=0.5), "waybar draws the icon")
            check(reader.tooltip(item).startswith("Brisel\n"), "the tooltip: %r" % reader.tooltip(item))

            # A close request (what a title-bar button or a key binding sends) hides the window; the
            # menu's "Open cockpit" brings it back.
            sway.swaymsg(f"[pid={program.pid}] kill")
            check(e2e.eventually(lambda: sway.window_of(program.pid) is None, 20),
                  "a close request hides the window")
            check(program.alive(), "closing the window does not end the program")
            reader.click(item, "Open cockpit")
            check(e2e.eventually(lambda: sway.window_of(program.pid), 20),
                  "Open cockpit shows the window again")

            daemons = e2e.daemons_of(home)
            check(len(daemons) == 1, "one daemon runs: %r" % daemons)
            reader.click(item, "Quit Brisel")
            self.check_quit(program, daemons, "Quit Brisel from the item's menu")
        finally:
            program.kill()
            bar.stop()
            print("---- program output ----\n" + program.output()[-3000:])

    def test_no_tray(self):
        bundle, workdir, check = os.environ["BRISEL_BUNDLE"], self.workdir, self.check
        sway = self.start_sway()
        # No watcher on the bus and no XEmbed on Wayland: a closed window could not come back, so a
        # close request minimises it (sway keeps minimised windows in its tree) instead of hiding it.
        home = e2e.AgentHome(workdir)
        program = e2e.Brisel(os.path.join(bundle, "brisel"), None, home, workdir, sway.env())
        reader = ItemReader()
        bar = None
        try:
            e2e.wait_until(lambda: sway.window_of(program.pid), FIRST_PAINT, "the window")
            sway.swaymsg(f"[pid={program.pid}] kill")
            check(not e2e.eventually(lambda: sway.window_of(program.pid) is None, 10),
                  "without a tray a close request leaves the window reachable")
            check(program.alive(), "and the program goes on")
            bar = hosts.Waybar(sway, workdir)
            item = e2e.eventually(lambda: hosts.item_of(reader.bus, program.pid), 60)
            check(item is not None, "the item registers once waybar's tray appears")
            sway.swaymsg(f"[pid={program.pid}] kill")
            check(e2e.eventually(lambda: sway.window_of(program.pid) is None, 20),
                  "with a tray a close request hides the window")
            check(program.quit() == 0, "the program ends cleanly")
        finally:
            program.kill()
            if bar is not None:
                bar.stop()

    def test_links(self):
        bundle, workdir, check = os.environ["BRISEL_BUNDLE"], self.workdir, self.check
        sway = self.start_sway()
        # A stand-in agent whose cockpit navigates by script: the seat has no pointer to click with.
        fake_agent = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e-shell",
                                  "fake_agent.py")
        with open(fake_agent) as f:
            copy = e2e.bundle_with_runtime(bundle, os.path.join(workdir, "Brisel"), f.read())
        home = e2e.AgentHome(workdir)
        with open(os.path.join(home.path, "cockpit-page"), "w") as f:
            f.write("/scripted.html")
        browser = e2e.DefaultHandlerRecorder(workdir)
        program = e2e.Brisel(os.path.join(copy, "brisel"), None, home, workdir,
                             dict(sway.env(), **browser.env))
        requested = home.requested_pages
        try:
            check(e2e.eventually(lambda: "/scripted.html" in requested(), AGENT_UP),
                  "the cockpit switch loads the agent's page")
            check(e2e.eventually(lambda: "/plain" in requested(), 60),
                  "a loopback address loads in the window: %r" % requested())
            check(requested() == ["/scripted.html", "/plain"],
                  "nothing else loaded in the window: %r" % requested())
            # Only navigations the user makes reach the default browser; these are the page's own.
            check(browser.opened() == [],
                  "a page's own navigations away from loopback open nothing: %r" % browser.opened())
            check(len([w for w in sway.windows() if w.get("pid") == program.pid]) == 1,
                  "one window, no second")
            check(program.quit() == 0, "the program ends cleanly")
        finally:
            program.kill()
            print("---- program output ----\n" + program.output()[-3000:])

    def test_activation(self):
        bundle, workdir, check = os.environ["BRISEL_BUNDLE"], self.workdir, self.check
        sway = self.start_sway(config_lines=ACTIVATION_CONFIG)
        bar = hosts.Waybar(sway, workdir)
        home = e2e.AgentHome(workdir)
        program = e2e.Brisel(os.path.join(bundle, "brisel"), None, home, workdir, sway.env())
        other = subprocess.Popen(["/usr/bin/python3", "-c", OTHER_WINDOW], env=sway.client_env(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        reader = ItemReader()

        def focus_other():
            sway.swaymsg(f"[pid={other.pid}] focus")
            e2e.wait_until(lambda: focused(sway, other.pid), 20, "the other window to hold the focus")

        try:
            item = e2e.wait_until(lambda: hosts.item_of(reader.bus, program.pid), 60, "the item in waybar's watcher")
            e2e.wait_until(lambda: sway.window_of(program.pid), FIRST_PAINT, "the window")
            e2e.wait_until(lambda: sway.window_of(other.pid), 30, "the other window")

            # The window open behind another application's. sway 1.7 acts on an activation only for
            # a window it has mapped, so the window is not closed to the tray here.
            # Without a token sway leaves the focus where it is.
            focus_other()
            reader.click(item, "Open cockpit")
            check(not e2e.eventually(lambda: focused(sway, program.pid), 5),
                  "without a token \"Open cockpit\" does not take the focus from another application")

            # With the host's token (a panel asks the compositor for one on the click and hands it over
            # before Activate), the window comes forward.
            focus_other()
            issuer, token = issue_token(sway)
            check(bool(token), "the compositor issued a token")
            call(reader.bus, item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
                 GLib.Variant("(s)", (token,)), "()")
            try:
                call(reader.bus, item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                     GLib.Variant("(ii)", (0, 0)), "()")
            except GLib.Error:
                pass  # the answer that lets a host show the menu itself
            reader.click(item, "Open cockpit")
            check(e2e.eventually(lambda: focused(sway, program.pid), 20),
                  "with the host's token \"Open cockpit\" brings the window forward with the focus")
            issuer.stdin.close()
            issuer.wait(timeout=10)

            # A second launch from a launcher that has a token: the running copy's window comes forward.
            focus_other()
            issuer, token = issue_token(sway)
            env = dict(sway.client_env(), BRISEL_HOME=home.path, NO_AT_BRIDGE="1", XDG_ACTIVATION_TOKEN=token)
            second = subprocess.run([os.path.join(bundle, "brisel")], env=env, cwd=workdir, capture_output=True,
                                    timeout=60)
            check(second.returncode == 0, "the second launch hands over and ends with 0: %r" % second.returncode)
            check(e2e.eventually(lambda: focused(sway, program.pid), 20),
                  "the second launch's token brings the running window forward with the focus")
            issuer.stdin.close()
            issuer.wait(timeout=10)
            check(program.quit() == 0, "the program ends cleanly")
        finally:
            program.kill()
            other.kill()
            other.wait()
            bar.stop()


if __name__ == "__main__":
    unittest.main()
