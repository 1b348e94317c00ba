"""End to end, with another user's program on the agent's port: the real brisel binary under Xvfb
with a private session bus, the reference agent, a recording notification service and a panel
played over D-Bus, and a stand-in for another account's program (run as uid 65534) that answers
as an agent would and records every request. Nothing of the user's (the status token, a sign-in
ticket, the cockpit's session) may reach it, and the user is told whose program holds the port."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import e2e
from app_test_case import AppTestCase
from panel import Panel

HERE = os.path.dirname(os.path.abspath(__file__))
OTHER_UID = 65534
AGENT_UP = 90
AT_ONCE = 15
GIVE_UP = 40
HELD = f"is held by a program of another user (uid {OTHER_UID})"
TAKEN = "Another user's program holds the agent's port"
UNREACHABLE = "The kill switch could not reach your agent"


def stored_kill_switch(home):
    """Whether the agent's state file says the kill switch is engaged (False while it has none)."""
    try:
        with open(os.path.join(home.path, "state.json")) as f:
            return json.load(f)["kill_switch"]["engaged"]
    except (FileNotFoundError, ValueError, KeyError):
        return False


class OtherAccountProgram:
    """One of this folder's scripts run as another account (uid 65534), from a folder that account
    can write, with the arguments `args_in(folder)` and then the file it writes once it is ready."""

    def __init__(self, script_name, args_in):
        self.folder = tempfile.mkdtemp(prefix="brisel-other-account-")
        os.chmod(self.folder, 0o777)
        script = os.path.join(self.folder, script_name)
        shutil.copy(os.path.join(HERE, script_name), script)
        os.chmod(script, 0o644)
        self.ready = os.path.join(self.folder, "ready")
        self.process = subprocess.Popen(
            ["setpriv", f"--reuid={OTHER_UID}", f"--regid={OTHER_UID}", "--clear-groups",
             "/usr/bin/python3", script, *args_in(self.folder), self.ready],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_ready(self, what):
        e2e.wait_until(lambda: os.path.exists(self.ready) or self.process.poll() is not None, 60,
                       what)
        if self.process.poll() is not None:
            raise AssertionError(f"the other account's program ended: {what}")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Squatter(OtherAccountProgram):
    """squatter.py as another account on `port`, recording every request it gets."""

    def __init__(self, port):
        super().__init__("squatter.py", lambda folder: [str(port), os.path.join(folder, "record.jsonl")])
        self.wait_ready("the other account's program to hold the port")

    @property
    def record(self):
        return os.path.join(self.folder, "record.jsonl")

    def requests(self):
        return e2e.json_lines(self.record)


class Flood(OtherAccountProgram):
    """flood.py as another account: `count` idle connections held to `port`."""

    def __init__(self, port, count):
        super().__init__("flood.py", lambda folder: [str(port), str(count)])
        self.wait_ready("the other account's connections to be held")


@unittest.skipUnless(os.geteuid() == 0, "running a program as another account needs root")
class PeersEndToEnd(AppTestCase):
    def setUp(self):
        super().setUp()
        self.notifications = e2e.NotificationServer(self.workdir)
        self.cleanups.append(self.notifications.close)

    def squat(self, port):
        squatter = Squatter(port)
        self.cleanups.append(squatter.close)
        return squatter

    def start_with_panel(self, home):
        panel = Panel()
        self.cleanups.append(panel.close)
        app = self.start(home)
        item = panel.wait_for_item(60)
        self.assertTrue(item, f"the program registers its tray icon: {app.output()}")
        return app, panel, item

    def page_saying(self, window, *needles):
        def says_all():
            text = e2e.page_text(self.xvfb, window)
            return text if all(n in text for n in needles) else None
        return e2e.wait_until(says_all, GIVE_UP, f"the page to say {needles}", interval=1)

    def menu_label_with(self, panel, item, words):
        labels = [props.get("label", "") for _id, props in panel.menu(item)]
        return next((label for label in labels if words in label), None)

    def summaries(self):
        return [n["summary"] for n in self.notifications.shown()]

    def assert_nothing_of_the_users_sent(self, squatter, home):
        for request in squatter.requests():
            headers = {k.lower(): v for k, v in request["headers"].items()}
            self.assertNotIn("authorization", headers, f"the token was sent: {request}")
            self.assertNotIn("cookie", headers, f"the cockpit's session was sent: {request}")
            self.assertNotIn("e2e-token", json.dumps(request))
            self.assertNotIn("/control/ticket", request["path"])

    # ---------------------------------------------------------------------------------------

    def test_a_port_held_at_start_gets_nothing_and_the_user_is_told_whose_it_is(self):
        home = e2e.AgentHome(self.workdir)
        squatter = self.squat(home.port)
        app, panel, item = self.start_with_panel(home)
        window = self.main_window(app)
        text = self.page_saying(window, f"Port {home.port} {HELD}", "Brisel sent it nothing",
                                home.config)
        self.assertNotIn("Broker password", text)
        self.assertEqual(e2e.daemons_of(home), [], "no daemon is started on a port that is taken")
        # The tray says the same, and one notice does.
        e2e.wait_until(lambda: self.menu_label_with(panel, item, HELD), AT_ONCE,
                       "the health line to say whose program holds the port")
        e2e.wait_until(lambda: TAKEN in self.summaries(), AT_ONCE, "the port-taken notice")

        # The kill switch: never "engaged", and why it could not reach the user's agent.
        panel.click(item, "Kill switch")
        [notice] = e2e.wait_until(
            lambda: [n for n in self.notifications.shown() if n["summary"] == UNREACHABLE],
            AT_ONCE, "the kill switch's notice")
        self.assertIn(HELD, notice["body"])
        self.assertFalse([s for s in self.summaries() if "engaged" in s.lower()], self.summaries())

        # "Open cockpit" starts nothing and shows the same cause again.
        panel.click(item, "Open cockpit")
        self.page_saying(window, f"Port {home.port} {HELD}")
        e2e.pause(3)
        self.assertEqual(e2e.daemons_of(home), [])
        self.assertEqual(squatter.requests(), [], "nothing beyond the connect reached the port")
        self.assertEqual(app.quit(), 0)

    def test_a_port_taken_after_a_crash_takes_the_window_off_the_cockpit(self):
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_with_panel(home)
        window = self.main_window(app)
        e2e.wait_until(lambda: "cockpit session opened" in home.log_text(), AGENT_UP,
                       "the window to sign in to the cockpit")
        [daemon] = e2e.daemons_of(home)
        e2e.kill_pid(daemon)
        squatter = self.squat(home.port)

        text = self.page_saying(window, "did not answer")
        self.assertNotIn("Broker password", text)
        e2e.wait_until(lambda: self.menu_label_with(panel, item, HELD), 45,
                       "the health line to say whose program holds the port")
        panel.click(item, "Open cockpit")
        self.page_saying(window, f"Port {home.port} {HELD}")
        e2e.pause(3)
        self.assertEqual(e2e.daemons_of(home), [], "no agent is started while the port is taken")
        self.assert_nothing_of_the_users_sent(squatter, home)
        self.assertNotIn("Broker password", e2e.page_text(self.xvfb, window))
        self.assertEqual(app.quit(), 0)

    def test_a_flood_of_connections_from_another_account_does_not_stop_the_kill_switch(self):
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_with_panel(home)
        e2e.wait_until(lambda: "cockpit session opened" in home.log_text(), AGENT_UP,
                       "the window to sign in to the cockpit")
        flood = Flood(home.port, 2000)
        self.cleanups.append(flood.close)
        panel.click(item, "Kill switch")
        # The agent's own state says it is engaged, whatever the flood does to its port.
        e2e.wait_until(lambda: stored_kill_switch(home), 30,
                       "the agent's state to say the kill switch is engaged")
        e2e.wait_until(lambda: [s for s in self.summaries() if "Kill switch" in s], 30,
                       "the kill switch's notice")
        flood.close()
        e2e.wait_until(lambda: self.summaries().count("Kill switch engaged") == 1, 75,
                       "the kill switch to be told engaged")
        e2e.pause(4)
        self.assertEqual(self.summaries().count("Kill switch engaged"), 1, self.summaries())
        self.assertFalse([s for s in self.summaries() if "did not engage" in s], self.summaries())
        self.assertTrue(e2e.http_ok(home.port, "/health"))
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
