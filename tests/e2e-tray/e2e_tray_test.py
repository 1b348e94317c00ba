#!/usr/bin/python3
"""The real program on the real reference agent, watched from outside: this test plays the desktop
panel over D-Bus and reads the tray's texts and menu as a panel does.

  e2e_tray_test.py agent   BRISEL   the tray's texts follow the agent; kill, re-arm, open, quit
  e2e_tray_test.py offline BRISEL   an altered agent script: the starting texts, then offline

Run under a private session bus and a virtual display:
  dbus-run-session -- xvfb-run -a e2e_tray_test.py MODE BRISEL"""

import os
import shutil
import subprocess
import sys
import threading
import time
from decimal import ROUND_HALF_EVEN, Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_fixture import AgentHome  # noqa: E402
from panel import Panel, spin_until  # noqa: E402
import x11_window  # noqa: E402

failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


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


class PillSampler:
    """Reads the agent's /pill often, so whatever the program probed is among the samples."""

    def __init__(self, agent):
        self.agent = agent
        self.samples = []
        self.lock = threading.Lock()
        self.running = True
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while self.running:
            doc = self.agent.pill()
            if doc is not None:
                with self.lock:
                    self.samples.append(render(doc))
                    del self.samples[:-200]
            time.sleep(0.1)

    def seen(self, text):
        with self.lock:
            return text in self.samples


def start_program(executable, agent):
    log = open(os.path.join(agent.root, "brisel.log"), "w")
    return subprocess.Popen([executable], env=agent.env, stdout=log, stderr=subprocess.STDOUT)


def check_initial_state(panel, item):
    props = panel.properties(item)
    check(props["Id"] == "pill", "the icon's id is pill")
    check(props["ToolTip"][2] == "Brisel · starting", "initial tooltip: %r" % props["ToolTip"][2])
    check(props["XAyatanaLabel"] == "", "no title at first: %r" % props["XAyatanaLabel"])
    pixmaps = props["IconPixmap"]
    check(len(pixmaps) == 1 and pixmaps[0][:2] == (32, 32) and len(pixmaps[0][2]) == 32 * 32 * 4,
          "a 32×32 icon")
    labels = [(p.get("label"), p.get("enabled", True), p.get("type", "standard")) for _i, p in panel.menu(item)]
    check(labels == [
        ("Open cockpit", True, "standard"), ("Health: checking…", False, "standard"), (None, True, "separator"),
        ("Kill switch: stop new entries", True, "standard"), ("Re-arm", True, "standard"),
        (None, True, "separator"), ("Up to date", False, "standard"), ("Quit Brisel", True, "standard"),
    ], "the menu at creation: %r" % labels)


def quit_program(panel, item, program):
    panel.click(item, "Quit Brisel")
    try:
        code = program.wait(timeout=20)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "Quit Brisel ends the program with 0: %r" % code)


def health_label(panel, item):
    return panel.menu(item)[1][1].get("label")


def run_agent_scenario(executable):
    bundle = os.path.dirname(executable)
    agent = AgentHome(bundle)
    panel = Panel()
    program = start_program(executable, agent)
    try:
        item = panel.wait_for_item(60)
        check(item == "org.kde.StatusNotifierItem-%d-1" % program.pid, "the program registers its icon: %r" % item)
        if not item:
            return
        check_initial_state(panel, item)
        sampler = PillSampler(agent)

        # The first poll: the agent's own figures, as the agent serves them with the home's token.
        tooltip = spin_until(lambda: (lambda t: t if t != "Brisel · starting" else None)(panel.tooltip(item)), 90)
        check(bool(tooltip) and tooltip.startswith("Brisel ●"), "a fresh summary after the first poll: %r" % tooltip)
        check(spin_until(lambda: sampler.seen(panel.tooltip(item)), 5),
              "the summary is the agent's /pill rendered: %r" % panel.tooltip(item))
        check(panel.properties(item)["XAyatanaLabel"] == "", "no title without a problem")
        check(health_label(panel, item) == "Health: all good", "health: %r" % health_label(panel, item))

        # Kill switch from the menu: the agent reports it, and the tray shows it at its next poll.
        panel.click(item, "Kill switch")
        problem = "Kill switch engaged: no new entries"
        check(spin_until(lambda: (agent.pill() or {}).get("problem") == problem, 20), "the agent's kill switch engaged")
        check(agent.kill_switch().get("source") == "tray", "engaged with the source tray: %r" % agent.kill_switch())
        check(spin_until(lambda: panel.tooltip(item).endswith("\n⚠ " + problem), 45),
              "the tooltip's second line: %r" % panel.tooltip(item))
        check(panel.properties(item)["XAyatanaLabel"] == "⚠", "the warning title")
        check(health_label(panel, item) == "⚠ " + problem, "health shows the problem: %r" % health_label(panel, item))

        panel.click(item, "Re-arm")
        check(spin_until(lambda: (agent.pill() or {"problem": "?"}).get("problem") is None, 20), "re-armed: no problem")
        check(agent.kill_switch().get("engaged") is False, "the stored kill switch is released")

        # Closing the window hides it; "Open cockpit" brings the same window back.
        windows = spin_until(lambda: x11_window.visible_windows(program.pid), 30)
        check(len(windows) == 1, "one visible window: %r" % windows)
        if windows:
            window = windows[0]
            x11_window.request_close(window)
            check(spin_until(lambda: not x11_window.is_viewable(window), 10), "a close request hides the window")
            check(program.poll() is None, "closing the window does not end the program")
            panel.click(item, "Open cockpit")
            check(spin_until(lambda: x11_window.is_viewable(window), 10), "Open cockpit shows the same window again")

        update_id, update = panel.entry(item, "Up to date")
        check(update is not None and update.get("enabled") is False, "the update entry: Up to date, disabled")

        quit_program(panel, item, program)
        check(spin_until(lambda: agent.get("/health") is None, 10), "the daemon it started is gone")
        sampler.running = False
    finally:
        if program.poll() is None:
            program.kill()
        with open(os.path.join(agent.root, "brisel.log")) as f:
            print("---- program output ----\n" + f.read()[-3000:])
        agent.close()


def run_offline_scenario(executable):
    # A copy of the bundle whose agent script was altered: the check fails, no agent runs at all.
    bundle = os.path.dirname(executable)
    agent = AgentHome(bundle)
    copy = os.path.join(agent.root, "bundle")
    os.makedirs(os.path.join(copy, "resources", "nimbrad"))
    shutil.copy2(executable, os.path.join(copy, "brisel"))
    os.symlink(os.path.realpath(os.path.join(bundle, "node")), os.path.join(copy, "node"))
    script = os.path.join(copy, "resources", "nimbrad", "nimbrad.mjs")
    shutil.copy2(os.path.join(bundle, "resources", "nimbrad", "nimbrad.mjs"), script)
    with open(script, "a") as f:
        f.write("\n// altered\n")
    panel = Panel()
    program = start_program(os.path.join(copy, "brisel"), agent)
    try:
        item = panel.wait_for_item(60)
        check(bool(item), "the program registers its icon: %r" % item)
        if not item:
            return
        check_initial_state(panel, item)
        check(agent.get("/health") is None, "no agent was started")
        # The cockpit switch waits 90 × 0.7 s for an agent before the first poll.
        check(spin_until(lambda: panel.tooltip(item) == "Brisel · offline", 120),
              "the offline tooltip: %r" % panel.tooltip(item))
        check(panel.properties(item)["XAyatanaLabel"] == "⚠", "the warning title")
        check(health_label(panel, item) == "⚠ The brain isn't answering", "health: %r" % health_label(panel, item))
        quit_program(panel, item, program)
    finally:
        if program.poll() is None:
            program.kill()
        agent.close()


def main():
    mode, executable = sys.argv[1], os.path.abspath(sys.argv[2])
    {"agent": run_agent_scenario, "offline": run_offline_scenario}[mode](executable)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
