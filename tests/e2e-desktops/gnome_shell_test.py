#!/usr/bin/python3
"""The real program on the reference agent in GNOME Shell (X11, on Xvfb with Mesa's software GL)
with its AppIndicator tray extension as the host, on a private session bus and a private system
bus, observed from outside: screenshots of the top bar, the X11 window tree, the watcher's list.

  test_tray       the icon in the top bar; a click opens the shell's menu and only that one, a
                  double click too; the warning artwork while the agent reports a problem; "Open
                  cockpit" and "Quit Brisel" from the shell's menu
  test_restarts   the extension turned off and on ten times: the icon is back each time within
                  seconds; while the extension is off, a close request minimises the window

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import time
import unittest

from gi.repository import Gio, GLib

import desktop_hosts as hosts
import e2e
from registration_monitor import RegistrationMonitor

TOP_BAR = (0, 0, 1600, 32)
RESTARTS = 10
BACK_WITHIN = 20  # seconds, on a loaded machine; the back-off's own steps take under 8


def below(icon):
    """Where the shell's menu of the item opens: under the icon."""
    x, y = icon
    return (max(0, x - 150), y + 20, 300, 260)


def shell_state(shell, xvfb):
    """What stands between a click on the icon and the shell's menu, for a failure's message."""
    return "overview open: %s, keyboard held: %s, notification service owned: %s" % (
        shell.overview_active(), hosts.keyboard_grabbed(xvfb),
        hosts.has_owner(shell.bus, "org.freedesktop.Notifications") and shell.notifications.alive())


def extension_log(shell, lines=30):
    """The last lines the tray extension wrote to the shell's log (its debug messages are on)."""
    with open(shell.log_path, errors="replace") as f:
        said = [line.rstrip() for line in f if "AppIndicator" in line]
    return "\n".join(said[-lines:])


def leave_overview_if_open(shell):
    """The shell can open its overview again after start-up on a loaded machine: a click meant
    for the top bar would land there."""
    if shell.overview_active():
        print("the shell's overview is open; leaving it before the click", flush=True)
        shell.leave_overview()


def open_shell_menu(shell, xvfb, shot, icon, tries=3):
    """Opens the shell's menu of the item with a click on the icon, as a user can; whether it
    opened, and the pixels under the icon with the menu closed. A click that opened
    nothing (the shell busy redrawing the top bar on a loaded machine) is made again, as a user
    would; the menu's first drawing on software GL can take seconds."""
    for _ in range(tries):
        leave_overview_if_open(shell)
        closed = hosts.region_pixels(xvfb, shot, below(icon))
        xvfb.click(*icon)
        if e2e.eventually(lambda: hosts.region_pixels(xvfb, shot, below(icon)) != closed, 20):
            return True, closed
        print("a click on the icon opened nothing: %s" % shell_state(shell, xvfb), flush=True)
        hosts.press_keys(xvfb, "Escape")
    return False, closed


def choose_from_shell_menu(shell, xvfb, shot, icon, keys):
    """Opens the shell's menu of the item and chooses an entry with the keyboard; True when the
    menu opened."""
    if not open_shell_menu(shell, xvfb, shot, icon)[0]:
        return False
    hosts.press_keys(xvfb, *keys)
    return True


def no_own_menu(xvfb):
    """True when none of the program's own (GTK, X11) menus is open: the shell's menus are drawn
    by the compositor and are no X windows."""
    return not hosts.popup_menus(xvfb)


class GnomeShellEndToEnd(hosts.X11DesktopTestCase):
    def test_tray(self):
        xvfb, workdir, check = self.xvfb, self.workdir, self.check
        session = self.session(hosts.GnomeShell, first_poll=True)
        shell, (x, y) = session.panel, session.icon
        shot = os.path.join(workdir, "shot.png")
        around_icon = (max(0, x - 12), max(0, y - 12), 24, 24)
        below_icon = below((x, y))
        try:
            check(y < TOP_BAR[3], "the icon is drawn in the top bar at (%d, %d)" % (x, y))

            # The warning artwork while the agent reports a problem (before any click: the pointer
            # over the icon would light its button up).
            self.check_warning_artwork(session, around_icon, shot)

            # A click opens the shell's own menu of the item, and only that one.
            opened, closed = open_shell_menu(shell, xvfb, shot, (x, y))
            check(opened, "a click on the icon opens the shell's menu under it")
            check(not e2e.eventually(lambda: not no_own_menu(xvfb), 3),
                  "and no menu of the program's own beside it")
            hosts.press_keys(xvfb, "Escape")
            check(e2e.eventually(lambda: hosts.region_pixels(xvfb, shot, below_icon) == closed, 20), "Escape closes it")

            # A double click: the shell calls Activate on the second click; still one menu.
            leave_overview_if_open(shell)
            xvfb.click(x, y)
            xvfb.click(x, y)
            check(not e2e.eventually(lambda: not no_own_menu(xvfb), 4),
                  "a double click opens no menu of the program's own over the shell's")
            for _ in range(2):
                if hosts.region_pixels(xvfb, shot, below_icon) != closed:
                    hosts.press_keys(xvfb, "Escape")
                    e2e.eventually(lambda: hosts.region_pixels(xvfb, shot, below_icon) == closed, 10)

            # "Open cockpit" from the shell's menu: the first entry, chosen with the keyboard.
            window = session.window
            check(choose_from_shell_menu(shell, xvfb, shot, (x, y), ("Down", "Return")), "the menu opens again")
            check(e2e.eventually(lambda: xvfb.is_viewable(window), 20), "\"Open cockpit\" from the shell's menu shows the window")
            xvfb.request_close(window)
            check(e2e.eventually(lambda: not xvfb.is_viewable(window) and not hosts.minimised(xvfb, window), 20),
                  "with the item in the top bar a close request hides the window")

            # "Quit Brisel" from it: the last entry.
            daemons = e2e.daemons_of(session.home)
            # The entries that take the keyboard's focus: "Open cockpit", "Kill switch", "Re-arm",
            # "Start Brisel at login", "Quit Brisel" (the health line and the update entry are
            # disabled).
            check(choose_from_shell_menu(shell, xvfb, shot, (x, y), ("Down",) * 5 + ("Return",)), "the menu opens again")
            self.check_quit(session.program, daemons, "\"Quit Brisel\" from the shell's menu")
        finally:
            session.close()


    def test_restarts(self):
        xvfb, workdir, check = self.xvfb, self.workdir, self.check
        session = self.session(hosts.GnomeShell)
        shell, reader, program, item = session.panel, session.reader, session.program, session.item
        shot = os.path.join(workdir, "shot.png")
        bus = reader.bus
        # The extension's own drops of the item: those while it is on, not those of turning it off.
        drops = []
        extension_on = [True]

        def turn_extension_off():
            extension_on[0] = False
            shell.set_extension(False)
            gone = e2e.eventually(lambda: not hosts.has_owner(bus, hosts.WATCHER), 20)
            # The watcher's last signals came before its name went: they are served now, while
            # they still count as the turning off's.
            context = GLib.MainContext.default()
            while context.iteration(False):
                pass
            return gone

        def turn_extension_on():
            shell.set_extension(True)
            extension_on[0] = True

        def on_unregistered(*args):
            if extension_on[0] and hosts.item_address(args[5].unpack()[0])[0] == item:
                drops.append(time.monotonic())
        subscription = bus.signal_subscribe(hosts.WATCHER, hosts.WATCHER, "StatusNotifierItemUnregistered", None, None,
                                            Gio.DBusSignalFlags.NONE, on_unregistered)
        window = session.window
        # What the item and the watcher say to each other: a failure names the side that let the
        # icon go.
        monitor = RegistrationMonitor(item)
        self.cleanups.append(monitor.close)

        def shown():
            return hosts.item_of(bus, program.pid) and hosts.icon_position(xvfb, shot, TOP_BAR)

        def why_not_shown(since):
            return monitor.why_not_back(since, bool(hosts.item_of(bus, program.pid)),
                                        bool(hosts.icon_position(xvfb, shot, TOP_BAR)))

        try:
            # The window shown, then the extension off: nothing shows the item, so a close request
            # minimises the window.
            reader.click(item, "Open cockpit")
            check(e2e.eventually(lambda: xvfb.is_viewable(window), 20), "\"Open cockpit\" shows the window")
            check(turn_extension_off(), "the extension is off")
            xvfb.request_close(window)
            check(e2e.eventually(lambda: hosts.minimised(xvfb, window), 20),
                  "with the extension off a close request minimises the window: %r" % (hosts.window_states(xvfb, window),))
            start = time.monotonic()
            turn_extension_on()
            back = e2e.eventually(shown, BACK_WITHIN)
            check(back, "the icon is back once the extension is on%s" % ("" if back else ": " + why_not_shown(start)))

            times = []
            for turn in range(RESTARTS):
                # A turn that did not take the watcher away would be no restart at all.
                if not check(turn_extension_off(), "restart %d: the extension's watcher leaves the bus" % (turn + 1)):
                    times.append(None)
                    turn_extension_on()
                    continue
                start = time.monotonic()
                turn_extension_on()
                back = e2e.eventually(shown, BACK_WITHIN)
                times.append(time.monotonic() - start if back else None)
                if not back:
                    print("restart %d: listed by the watcher: %s, %s; the extension's last words:\n%s"
                          % (turn + 1, bool(hosts.item_of(bus, program.pid)), shell_state(shell, xvfb),
                             extension_log(shell)), flush=True)
                # A drop would come about 1.5 s after the extension took the item; 4 s on, it must
                # still be there.
                e2e.pause(4)
                stays = e2e.eventually(shown, BACK_WITHIN)
                check(bool(back and stays), "restart %d: the icon is back in the top bar (after %s s) and stays%s"
                      % (turn + 1, "%.1f" % times[-1] if back else "never",
                         "" if back and stays else ": " + why_not_shown(start)))
            print("extension restarts: icon back after %s s" % [("%.1f" % t) if t else "never" for t in times],
                  flush=True)
            # Registered by path from its unique name, the item is never dropped by the extension
            # itself (a well-known item name made it drop about every other one).
            check(not drops, "the extension never dropped the item while on: %d time(s)" % len(drops))

            # Back in the top bar: "Open cockpit" from the shell's menu brings the minimised window
            # back (the shell hands over the click's token, which carries its time on X11), and
            # closing hides it again.
            # One screenshot can miss the icon (the shell redrawing the top bar, its overview
            # reopened); it is looked for as long as its coming back was.
            leave_overview_if_open(shell)
            icon = e2e.eventually(lambda: hosts.icon_position(xvfb, shot, TOP_BAR), BACK_WITHIN)
            if not icon:
                print("the icon is not in the top bar: %s" % shell_state(shell, xvfb), flush=True)
            check(bool(icon) and choose_from_shell_menu(shell, xvfb, shot, icon, ("Down", "Return")),
                  "the shell's menu opens from the icon")
            check(e2e.eventually(lambda: xvfb.is_viewable(window) and not hosts.minimised(xvfb, window), 20),
                  "\"Open cockpit\" from it brings the minimised window back: %r" % (hosts.window_states(xvfb, window),))
            xvfb.request_close(window)
            check(e2e.eventually(lambda: not xvfb.is_viewable(window) and not hosts.minimised(xvfb, window), 20),
                  "with the icon back a close request hides the window")
        finally:
            bus.signal_unsubscribe(subscription)
            session.close()



if __name__ == "__main__":
    unittest.main()
