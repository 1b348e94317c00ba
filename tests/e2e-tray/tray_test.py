#!/usr/bin/python3
"""The real program on the real reference agent, watched from outside: this test plays the desktop
panel over D-Bus and reads the tray's texts and menu as a panel does.

  test_agent     the tray's texts follow the agent; kill, re-arm, open, quit
  test_offline   an altered agent script: the starting texts, then the offline ones

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree and
tests/support is on PYTHONPATH."""

import http.client
import json
import os
import shlex
import subprocess
import threading
import time
import unittest
from decimal import ROUND_HALF_EVEN, Decimal

from gi.repository import GLib

import e2e
from app_test_case import AppTestCase
from panel import ITEM_PATH, Panel, connections_of, item_address

BUNDLE = os.environ["BRISEL_BUNDLE"]


def render(doc):
    """The tooltip a /pill document should give, computed here independently of the program."""
    mark = "●" if doc.get("ok") is True else "○ stale"
    equity = "—"
    accounts = doc.get("accounts")
    if isinstance(accounts, list) and accounts and isinstance(accounts[0], dict):
        value = accounts[0].get("equity")
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            exact = Decimal(float(value))
            digits = exact.copy_abs().quantize(Decimal("0.01"), rounding=ROUND_HALF_EVEN)
            equity = "$" + ("-" if float(value) < 0 else "") + format(digits, "f")
    symbols = doc.get("symbols")
    positions = len(symbols) if isinstance(symbols, list) else 0
    age = doc.get("pulse_age_s")
    pulse = "%ds" % age if isinstance(age, int) and not isinstance(age, bool) else "never"
    text = "Brisel %s · %s · %d position(s) · pulse %s" % (mark, equity, positions, pulse)
    if isinstance(doc.get("problem"), str):
        text += "\n⚠ " + doc["problem"]
    return text


def agent_get(home, path, token=None):
    """(status, body) of a GET to the agent, or None when nothing answers."""
    try:
        conn = http.client.HTTPConnection("127.0.0.1", home.port, timeout=3)
        conn.request("GET", path, headers={"Authorization": "Bearer " + token} if token is not None else {})
        response = conn.getresponse()
        return response.status, response.read().decode()
    except OSError:
        return None


def pill_token(home):
    with open(home.config) as f:
        return json.load(f)["secrets"]["pill_token"]


def agent_pill(home):
    answer = agent_get(home, "/pill", pill_token(home))
    return json.loads(answer[1]) if answer and answer[0] == 200 else None


def stored_kill_switch(home):
    with open(os.path.join(home.path, "state.json")) as f:
        return json.load(f)["kill_switch"]


class PillSampler:
    """Reads the agent's /pill often, so whatever the program probed is among the samples."""

    def __init__(self, home):
        self.home = home
        self.samples = []
        self.lock = threading.Lock()
        self.running = True
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while self.running:
            try:
                doc = agent_pill(self.home)
            except (OSError, KeyError, ValueError):  # no agent settings yet
                doc = None
            if doc is not None:
                with self.lock:
                    self.samples.append(render(doc))
                    del self.samples[:-200]
            time.sleep(0.1)

    def seen(self, shown):
        """True when a host shows `shown` for one of the samples: the name as the title, each
        part of the summary on a line of its own beneath it."""
        with self.lock:
            samples = list(self.samples)
        return any(shown == "\n".join(["Brisel"] + [part for line in text.removeprefix("Brisel ").split("\n")
                                                     for part in line.split(" · ")])
                   for text in samples)


def health_label(panel, item):
    return panel.menu(item)[1][1].get("label")


class TrayEndToEnd(AppTestCase):
    def check_initial_state(self, panel, item, bundle):
        check = self.check
        # The menu first, then the tooltip: the first poll sets the tooltip before the health text, so
        # a tooltip still at its start means the menu read before it was still at its start too.
        menu = panel.menu(item)
        props = panel.properties(item)
        unpolled = props["ToolTip"][2:] == ("Brisel", "starting")
        check(props["Id"] == "pill", "the icon's id is pill")
        check(props["ToolTip"][2] == "Brisel" and props["ToolTip"][3], "a short title, the state beneath it: %r"
              % (props["ToolTip"][2:],))
        # The icon's name is found in the program's own icons, which go only with the program; the
        # pixmaps are there as well.
        own = os.path.join(bundle, "resources", "icons")
        check(props["IconName"] == "com.brisel.desktop" and props["IconThemePath"] == own,
              "the icon named from the program's own icons: %r in %r" % (props["IconName"], props["IconThemePath"]))
        check(os.path.isfile(os.path.join(own, "hicolor", "48x48", "apps", props["IconName"] + ".png")),
              "which hold it")
        sizes = [16, 22, 24, 32, 48, 64]
        for name in ("IconPixmap", "AttentionIconPixmap"):
            pixmaps = props[name]
            check([p[:2] for p in pixmaps] == [(n, n) for n in sizes] and
                  all(len(p[2]) == p[0] * p[1] * 4 for p in pixmaps), "%s at %r pixels" % (name, sizes))
        if props["Status"] == "Active":
            check(props["IconPixmap"] != props["AttentionIconPixmap"], "the attention icon differs from the icon")
        if unpolled:
            check("XAyatanaLabel" not in props, "no label at first: %r" % props.get("XAyatanaLabel"))
            check(props["Status"] == "Active", "Active at first: %r" % props["Status"])
        labels = [(p.get("label"), p.get("enabled", True), p.get("type", "standard")) for _i, p in menu]
        health = labels[1][0] if len(labels) > 1 else None
        check(health == "Health: checking…" or (not unpolled and bool(health)), "the health entry at first: %r" % health)
        if len(labels) > 1:
            labels[1] = ("Health: checking…",) + labels[1][1:]
        # The update check may have ended already: with no update host here, it failed.
        if len(labels) > 6 and labels[6][0] == "Update check failed":
            labels[6] = ("Checking for updates…",) + labels[6][1:]
        check(labels == [
            ("Open cockpit", True, "standard"), ("Health: checking…", False, "standard"), (None, True, "separator"),
            ("Kill switch: stop new entries", True, "standard"), ("Re-arm", True, "standard"),
            (None, True, "separator"), ("Checking for updates…", False, "standard"),
            ("Start Brisel at login", True, "standard"), ("Quit Brisel", True, "standard"),
        ], "the menu at creation: %r" % labels)

    def quit_program(self, panel, item, program):
        panel.click(item, "Quit Brisel")
        try:
            code = program.process.wait(timeout=20)
        except Exception:
            code = None
        self.check(code == 0, "Quit Brisel ends the program with 0: %r" % code)

    def test_agent(self):
        bundle, workdir, xvfb, check = BUNDLE, self.workdir, self.xvfb, self.check
        home = e2e.AgentHome(workdir)
        panel = Panel()
        sampler = PillSampler(home)  # from the start: the first poll can come at once
        program = e2e.Brisel(os.path.join(bundle, "brisel"), xvfb, home, workdir)
        try:
            item = panel.wait_for_item(60)
            check(item is not None and item_address(item)[1] == ITEM_PATH
                  and item_address(item)[0] in connections_of(panel.bus, program.pid),
                  "the program registers its icon from its own connection: %r" % item)
            if not item:
                return
            self.check_initial_state(panel, item, bundle)

            # The first poll: the agent's own figures, as the agent serves them with the home's token.
            tooltip = e2e.eventually(lambda: (lambda t: t if t != "Brisel\nstarting" else None)(panel.tooltip(item)), 90)
            check(bool(tooltip) and tooltip.startswith("Brisel\n●"), "a fresh summary after the first poll: %r" % tooltip)
            check(e2e.eventually(lambda: sampler.seen(panel.tooltip(item)), 5),
                  "the summary is the agent's /pill rendered: %r" % panel.tooltip(item))
            check("XAyatanaLabel" not in panel.properties(item), "no label without a problem")
            check(health_label(panel, item) == "Health: all good", "health: %r" % health_label(panel, item))

            # Kill switch from the menu: the agent reports it, and the tray shows it at its next poll.
            panel.click(item, "Kill switch")
            problem = "Kill switch engaged: no new entries"
            check(e2e.eventually(lambda: (agent_pill(home) or {}).get("problem") == problem, 20),
                  "the agent's kill switch engaged")
            check(stored_kill_switch(home).get("source") == "tray", "engaged with the source tray: %r"
                  % stored_kill_switch(home))
            check(e2e.eventually(lambda: panel.tooltip(item).endswith("\n⚠ " + problem), 45),
                  "the tooltip's second line: %r" % panel.tooltip(item))
            check("XAyatanaLabel" not in panel.properties(item), "the warning is no label")
            check(panel.properties(item)["Status"] == "NeedsAttention", "the warning asks for attention")
            check(health_label(panel, item) == "⚠ " + problem, "health shows the problem: %r" % health_label(panel, item))

            panel.click(item, "Re-arm")
            check(e2e.eventually(lambda: (agent_pill(home) or {"problem": "?"}).get("problem") is None, 20),
                  "re-armed: no problem")
            check(stored_kill_switch(home).get("engaged") is False, "the stored kill switch is released")
            check(e2e.eventually(lambda: panel.properties(item)["Status"] == "Active", 45),
                  "Active again once the agent reports no problem")

            # Closing the window hides it; "Open cockpit" brings the same window back.
            window = e2e.eventually(lambda: xvfb.viewable_window("Brisel"), 30)
            check(window is not None, "the window is shown")
            if window is not None:
                xvfb.request_close(window)
                check(e2e.eventually(lambda: not xvfb.is_viewable(window), 10), "a close request hides the window")
                check(program.alive(), "closing the window does not end the program")
                panel.click(item, "Open cockpit")
                check(e2e.eventually(lambda: xvfb.is_viewable(window), 10), "Open cockpit shows the same window again")

            # No update host answers here: never "Up to date", which only a completed check may say.
            update = e2e.eventually(lambda: panel.entry(item, "Update check failed")[1], 60)
            check(update is not None and update.get("enabled") is False,
                  "the update entry: Update check failed, disabled")
            check(panel.entry(item, "Up to date")[1] is None, "no \"Up to date\" without a check")

            self.quit_program(panel, item, program)
            check(e2e.eventually(lambda: agent_get(home, "/health") is None, 10), "the daemon it started is gone")
            sampler.running = False
        finally:
            program.kill()
            print("---- program output ----\n" + program.output()[-3000:])

    def test_offline(self):
        bundle, workdir, xvfb, check = BUNDLE, self.workdir, self.xvfb, self.check
        # A copy of the bundle whose agent script was altered: the check fails, no agent runs at all.
        copy = e2e.copy_bundle(bundle, os.path.join(workdir, "bundle"))
        with open(os.path.join(copy, "resources", "nimbrad", "nimbrad.mjs"), "a") as f:
            f.write("\n// altered\n")
        home = e2e.AgentHome(workdir)
        panel = Panel()
        # Nothing can answer: a wait of 10 × 0.3 s in place of the built-in 90 × 0.7 s gives up the same way.
        program = e2e.Brisel(os.path.join(copy, "brisel"), xvfb, home, workdir,
                             extra_env={"BRISEL_HEALTH_WAIT": "10x300"})
        try:
            item = panel.wait_for_item(60)
            check(bool(item), "the program registers its icon: %r" % item)
            if not item:
                return
            self.check_initial_state(panel, item, copy)
            check(agent_get(home, "/health") is None, "no agent was started")
            # The cockpit switch waits for an agent before the first poll.
            check(e2e.eventually(lambda: panel.tooltip(item) == "Brisel\noffline", 120),
                  "the offline tooltip: %r" % panel.tooltip(item))
            check("XAyatanaLabel" not in panel.properties(item), "the warning is no label")
            check(panel.properties(item)["Status"] == "NeedsAttention", "the warning asks for attention")
            check(health_label(panel, item) == "⚠ The brain isn't answering", "health: %r" % health_label(panel, item))
            self.quit_program(panel, item, program)
        finally:
            program.kill()


AUTOSTART = "Start Brisel at login"


class AutostartEndToEnd(AppTestCase):
    """"Start Brisel at login" against the stand-in panel, with the user's settings folder in the
    test's own (XDG_CONFIG_HOME), and a start from the entry it writes."""

    def entry_of(self, panel, item):
        """(dbus id, properties) of the autostart item, and whether it is just above "Quit Brisel"."""
        menu = panel.menu(item)
        labels = [props.get("label") for _id, props in menu]
        at = labels.index(AUTOSTART) if AUTOSTART in labels else None
        return (menu[at] if at is not None else (None, {})), at is not None and labels[at + 1:] == ["Quit Brisel"]

    def state(self, panel, item):
        return self.entry_of(panel, item)[0][1].get("toggle-state")

    def test_toggle_and_start_in_the_tray(self):
        check, xvfb, workdir = self.check, self.xvfb, self.workdir
        config = {"XDG_CONFIG_HOME": os.path.join(workdir, "config")}
        entry = os.path.join(config["XDG_CONFIG_HOME"], "autostart", "com.brisel.desktop.desktop")
        home = e2e.AgentHome(workdir)
        panel = Panel()
        self.cleanups.append(panel.close)
        program = self.start(home, env=config)
        item = panel.wait_for_item(60)
        if not check(bool(item), "the program registers its icon"):
            return
        (dbus_id, props), placed = self.entry_of(panel, item)
        check(placed, "\"%s\" just above \"Quit Brisel\"" % AUTOSTART)
        check(props.get("toggle-type") == "checkmark" and props.get("toggle-state") == 0
              and props.get("enabled", True), "a check item, off: %r" % props)
        check(not os.path.exists(entry), "and no entry until the user asks")

        panel.click_id(item, dbus_id)
        check(e2e.eventually(lambda: os.path.isfile(entry), 20), "a click writes the autostart entry")
        check(e2e.eventually(lambda: self.state(panel, item) == 1, 20), "and checks the item")
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        check(validated.returncode == 0, "the entry is valid: %s" % (validated.stdout + validated.stderr))
        argv = shlex.split(e2e.desktop_entry_value(entry, "Exec"))
        check(argv == [os.path.join(BUNDLE, "brisel"), "--start-in-tray"], "it starts the program in the tray: %r" % argv)

        # Removed by hand: the item says so when the menu next opens.
        os.remove(entry)
        panel.menu_call(item, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        check(e2e.eventually(lambda: self.state(panel, item) == 0, 20), "the item follows the file's removal")
        panel.click_id(item, dbus_id)
        check(e2e.eventually(lambda: os.path.isfile(entry) and self.state(panel, item) == 1, 20), "on again")
        panel.click_id(item, dbus_id)
        check(e2e.eventually(lambda: not os.path.exists(entry) and self.state(panel, item) == 0, 20),
              "a click removes it and unchecks the item")
        panel.click_id(item, dbus_id)
        check(e2e.eventually(lambda: os.path.isfile(entry), 20), "on again, for the next start")
        check(program.quit() == 0, "the program ends")
        e2e.wait_until(lambda: not e2e.daemons_of(home), 20, "its agent to end")
        panel.close()

        # A start from the entry, with a tray: hidden, the cockpit signed in behind it.
        panel = Panel()
        self.cleanups.append(panel.close)
        started = e2e.Brisel(argv[0], xvfb, home, workdir, config, args=argv[1:])
        self.cleanups.append(started.kill)
        item = panel.wait_for_item(60)
        check(bool(item), "the icon is in the tray")
        [daemon] = e2e.wait_until(lambda: e2e.daemons_of(home), 60, "the agent it starts")
        # The agent's log is its own: a new daemon's starts afresh.
        e2e.wait_until(lambda: f"pid {daemon}" in home.log_text() and "cockpit session opened" in home.log_text(),
                       90, "the cockpit to sign in behind the hidden window")
        check(xvfb.viewable_window("Brisel") is None, "the window stays hidden")
        # Past the program's wait for a tray host (10 s), it is still hidden: the host shows the item.
        check(not e2e.eventually(lambda: xvfb.viewable_window("Brisel"), 15), "also after the wait for a tray host")
        panel.click(item, "Open cockpit")
        check(e2e.eventually(lambda: xvfb.viewable_window("Brisel"), 30), "\"Open cockpit\" shows it")
        check(started.quit() == 0, "the program ends")
        panel.close()

        # Without a tray host, the window is shown after the wait, as on any start.
        alone = e2e.Brisel(argv[0], xvfb, home, workdir, config, args=argv[1:])
        self.cleanups.append(alone.kill)
        check(e2e.eventually(lambda: xvfb.viewable_window("Brisel"), 60), "without a tray the window shows")
        check(alone.quit() == 0, "the program ends")

if __name__ == "__main__":
    unittest.main()
