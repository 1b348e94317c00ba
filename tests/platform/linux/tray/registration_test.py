#!/usr/bin/python3
"""The tray stays registered with a watcher that lets it go, and knows when it is not: a watcher
that drops the item (saying so, or silently) gets it back within seconds, ten times over; a
watcher that refuses it is asked a bounded number of times, and again only once it restarts; one
that does not serve the method yet is asked on until it does;
has_host() is true only while the watcher lists the item. Also the item's activation-token
method. Run on a private session bus: dbus-run-session -- registration_test.py TRAY_HOST."""

import os
import sys
import unittest

from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import e2e  # noqa: E402
from app_test_case import EndToEndTestCase  # noqa: E402
from panel import ITEM_IFACE, ITEM_PATH, WATCHER, Host, Panel, call, has_owner, item_owner, session_bus  # noqa: E402

# The tray's bound: at most this many registrations per watcher before it waits for a change.
MAX_TRIES = 6
# Back within this long after a drop: the back-off's first steps, plus the settle check (3 s)
# for a silent drop, on a loaded machine.
BACK_WITHIN = 15
# Longer than the back-off's longest step (4 s): a try that was still to come would have come.
QUIET = 6


def wait_line(host, want, timeout=BACK_WITHIN):
    """Reads the host's lines until `want` comes; True when it did."""
    return bool(e2e.eventually(lambda: host.next_line(0.1) == want, timeout, interval=0))


def drain(host):
    """Forgets the lines read so far, so that a wait sees only what follows."""
    while host.next_line(0.05) is not None:
        pass


def restart_and_drop(host, bus, entry, announce):
    """A watcher comes, takes the item and drops it soon after (as a tray extension that is
    turned off and on may); True when the item is registered and listed again, and has_host()
    follows."""
    drain(host)
    watcher = Panel()
    ok = wait_line(host, "host 1") and entry in watcher.items
    before = len(watcher.registrations)
    drain(host)
    watcher.drop(entry, announce=announce)
    if announce:
        ok = wait_line(host, "host 0") and ok
    ok = e2e.eventually(lambda: len(watcher.registrations) > before and entry in watcher.items, BACK_WITHIN) and ok
    if announce:
        ok = wait_line(host, "host 1") and ok
    drain(host)
    watcher.close()
    ok = wait_line(host, "host 0") and ok
    ok = e2e.eventually(lambda: not has_owner(bus, WATCHER), 10) and ok
    return ok


class RegistrationTest(EndToEndTestCase):
    def test_the_item_stays_registered_and_knows_when_it_is_not(self):
        check = self.check
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TRAY_HOST_REPORT_HOST"] = "1"
        bus = session_bus()
        host = Host(TRAY_HOST, env)
        check(host.next_line() == "ready", "the host starts its tray")
        check(wait_line(host, "host 0", 5), "no watcher: has_host() is false")
        item_name = e2e.eventually(lambda: item_owner(bus, host.process.pid), 10)
        check(bool(item_name), "the item is on the bus")
        listed = "%s%s" % (item_name, ITEM_PATH)  # as a watcher lists it

        # Ten times: a watcher restarts and drops the item it just took, saying so; and three times
        # without a word (the item finds out when it checks the list again, 3 s after registering).
        for announce, times in ((True, 10), (False, 3)):
            back = sum(1 for _ in range(times) if restart_and_drop(host, bus, listed, announce))
            check(back == times, "%s drops after a restart: the item came back %d times of %d, has_host() following"
                  % ("announced" if announce else "silent", back, times))

        # One watcher that keeps dropping the item: it is taken back a bounded number of times.
        watcher = Panel()
        check(wait_line(host, "host 1"), "a watcher takes the item")

        def drop_it_again():
            if listed in watcher.items:
                watcher.drop(listed)
            return len(watcher.registrations) >= MAX_TRIES + 1
        e2e.eventually(drop_it_again, 20, interval=0.01)
        e2e.pause(QUIET)
        check(len(watcher.registrations) == MAX_TRIES,
              "a watcher that keeps dropping it gets %d registrations, then none: %d"
              % (MAX_TRIES, len(watcher.registrations)))
        watcher.close()
        e2e.eventually(lambda: not has_owner(bus, WATCHER), 10)
        drain(host)

        # A watcher that refuses: asked a few times within seconds, then left alone.
        watcher = Panel(refuse=True)
        e2e.eventually(lambda: len(watcher.registrations) >= MAX_TRIES, BACK_WITHIN)
        tries = len(watcher.registrations)
        check(tries == MAX_TRIES, "a refusing watcher is asked %d times within seconds: %d" % (MAX_TRIES, tries))
        e2e.pause(QUIET)
        check(len(watcher.registrations) == tries, "and no more after that: %d" % len(watcher.registrations))
        check(not wait_line(host, "host 1", 1), "has_host() stays false while the item is refused")
        # Closing the window now would minimise it: the shell asks has_host() on each close.
        watcher.close()
        e2e.eventually(lambda: not has_owner(bus, WATCHER), 10)

        # A watcher that holds its name but does not serve the method yet (a host still starting, or
        # one turned off and on): asked past the bound, and taken once it answers.
        watcher = Panel(serving=False)
        e2e.eventually(lambda: len(watcher.registrations) > MAX_TRIES, BACK_WITHIN + QUIET)
        check(len(watcher.registrations) > MAX_TRIES,
              "a watcher without the method yet is asked past %d tries: %d" % (MAX_TRIES, len(watcher.registrations)))
        watcher.serving = True
        check(wait_line(host, "host 1", BACK_WITHIN), "and the item is taken once the method answers")
        watcher.close()
        e2e.eventually(lambda: not has_owner(bus, WATCHER), 10)
        check(wait_line(host, "host 0", BACK_WITHIN), "has_host() is false once that watcher is gone")

        # The panel restarts: a new watcher, a new bound.
        watcher = Panel()
        check(wait_line(host, "host 1"), "a restarted panel takes the item: has_host() is true")
        check(watcher.registrations[:1] == [(item_name, ITEM_PATH)],
              "registered by its object path from its own connection: %r" % watcher.registrations[:1])

        # The click's activation token: taken when it is one (an empty one, which Plasma sends on X11,
        # stands for none), refused when it cannot be.
        cases = [("plasma-token-1234", True), ("", True), ("x" * 1025, False), ("t" * 1024, True)]
        for token, accepted in cases:
            try:
                call(bus, item_name, ITEM_PATH, ITEM_IFACE, "ProvideXdgActivationToken",
                     GLib.Variant("(s)", (token,)), "()")
                taken = True
            except GLib.Error as error:
                taken = False
                check("InvalidArgs" in error.message, "a refused token says why: %s" % error.message)
            check(taken == accepted, "a token of %d bytes is %s" % (len(token), "taken" if accepted else "refused"))

        # Clicks still work after all this, and the token does not get in their way.
        watcher.click(item_name, "Quit")
        check(wait_line(host, "clicked quit", 10), "the quit entry's click")
        try:
            code = host.process.wait(timeout=10)
        except Exception:
            host.process.kill()
            code = None
        check(code == 0, "the host ends with 0: %r" % code)


if __name__ == "__main__":
    TRAY_HOST = sys.argv.pop(1)  # the rest are unittest's
    unittest.main()
