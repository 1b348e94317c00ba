"""End to end, with an agent that stops (SIGSTOP, standing in for a long pause, a slow disk or a
suspend): the real brisel binary under Xvfb with a private session bus, the reference agent, a
recording notification service and a panel played over D-Bus. A hung agent of ours is found and
can be restarted; one that Brisel did not start is never signalled; the kill switch and re-arm
answer at once and once, and never say what may not be true."""

import json
import os
import signal
import subprocess
import unittest

import e2e
from app_test_case import AppTestCase
from panel import Panel

AGENT_UP = 90
HUNG = 15      # liveness checks every 2 s, two misses of 1.5 s each: well inside this on a loaded machine
AT_ONCE = 15
POLL = 75
NOT_ANSWERING = "The agent is not answering"
STOPPED_ANSWERING = "The agent stopped answering"
KILL_SENT = "Kill switch sent, but the agent has not confirmed it"
REARM_SENT = "Re-arm sent, but the agent has not confirmed it"
ENGAGED = "Kill switch engaged"
NOT_CARRIED_OUT = "Re-arm was not carried out"


def state_engaged(home):
    with open(os.path.join(home.path, "state.json")) as f:
        return json.load(f)["kill_switch"]["engaged"]


class HungAgentEndToEnd(AppTestCase):
    def setUp(self):
        super().setUp()
        self.notifications = e2e.NotificationServer(self.workdir)
        self.cleanups.append(self.notifications.close)

    def wait_for_cockpit(self, home):
        e2e.wait_until(lambda: "cockpit session opened" in home.log_text(), AGENT_UP,
                       "the window to sign in to the cockpit")

    def start_in_panel(self, home):
        panel = Panel()
        self.cleanups.append(panel.close)
        app = self.start(home)
        item = panel.wait_for_item(60)
        self.assertTrue(item, f"the program registers its tray icon: {app.output()}")
        self.wait_for_cockpit(home)
        return app, panel, item

    def stop_process(self, pid):
        os.kill(pid, signal.SIGSTOP)
        self.cleanups.append(lambda: e2e.kill_pid(pid))  # a stopped process still takes SIGKILL

    def labels(self, panel, item):
        return [props.get("label", "") for _id, props in panel.menu(item)]

    def label_with(self, panel, item, words):
        return next((label for label in self.labels(panel, item) if words in label), None)

    def shown_with(self, summary):
        return [n for n in self.notifications.shown() if n["summary"] == summary]

    def summaries(self):
        return [n["summary"] for n in self.notifications.shown()]

    # ---------------------------------------------------------------------------------------

    def test_a_stopped_agent_of_ours_is_told_at_once_and_restart_agent_replaces_it(self):
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(home)
        [daemon] = e2e.daemons_of(home)
        self.stop_process(daemon)

        [notice] = e2e.wait_until(lambda: self.shown_with(NOT_ANSWERING), HUNG,
                                  "the not-answering notification")
        health = e2e.wait_until(lambda: self.label_with(panel, item, "not answering"), AT_ONCE,
                                "the health line to say the agent is not answering")
        self.assertIn("still runs", notice["body"])
        self.assertIn("Restart agent", notice["actions"])
        self.assertNotIn("last figures", notice["body"])
        self.assertIn("Open cockpit", health)
        self.assertNotIn(STOPPED_ANSWERING, self.summaries(), "told once, as what it is")

        self.notifications.invoke(notice["id"], "restart")
        [restarted] = e2e.wait_until(lambda: [p for p in e2e.daemons_of(home) if p != daemon], 30,
                                     "a new daemon")
        e2e.wait_until(lambda: not e2e.pid_alive(daemon), 10, "the hung daemon to be ended")
        self.wait_for_cockpit(home)  # in the new daemon's log
        self.assertEqual(e2e.environ_of(restarted).get("NIMBRA_PARENT_PID"), str(app.pid))
        self.assertEqual(app.quit(), 0)

    def test_an_agent_brisel_did_not_start_is_never_signalled(self):
        home = e2e.AgentHome(self.workdir)
        bundle = os.environ["BRISEL_BUNDLE"]
        env = dict(os.environ, BRISEL_HOME=home.path)
        env.pop("NIMBRA_PARENT_PID", None)
        # Its output goes where Brisel's daemon would write, so the sign-in shows in the same log.
        os.makedirs(os.path.dirname(home.log))
        log = open(home.log, "wb")
        self.cleanups.append(log.close)
        theirs = subprocess.Popen(
            [os.path.join(bundle, "node"),
             os.path.join(bundle, "resources", "nimbrad", "nimbrad.mjs"), "start"],
            env=env, stdout=log, stderr=subprocess.STDOUT)
        self.cleanups.append(lambda: (theirs.kill(), theirs.wait()))
        e2e.wait_until(lambda: e2e.http_ok(home.port), 30, "the agent started by hand")
        app, panel, item = self.start_in_panel(home)
        theirs.send_signal(signal.SIGSTOP)

        e2e.wait_until(lambda: self.label_with(panel, item, "isn't answering"), POLL,
                       "the health line to say the agent does not answer")
        panel.click(item, "Open cockpit")
        e2e.wait_until(lambda: self.shown_with(STOPPED_ANSWERING), AT_ONCE,
                       "the stopped-answering notification")
        [told] = self.shown_with(STOPPED_ANSWERING)
        self.assertIn("did not start", told["body"])
        self.assertFalse(self.shown_with(NOT_ANSWERING), "not told as a hang of ours")
        e2e.pause(8)  # longer than a liveness round and a restart would take
        self.assertIsNone(theirs.poll(), "the agent Brisel did not start was signalled")
        self.assertEqual(e2e.daemons_of(home, started_by=app.pid), [], "no agent was started")
        theirs.send_signal(signal.SIGCONT)
        self.assertEqual(app.quit(), 0)
        self.assertIsNone(theirs.poll(), "quitting leaves an agent Brisel did not start alone")

    def test_a_kill_against_a_stopped_agent_answers_at_once_and_tells_the_outcome_once(self):
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(home)
        [daemon] = e2e.daemons_of(home)
        self.stop_process(daemon)

        panel.click(item, "Kill switch")
        # The menu answers while the command waits for the stopped agent.
        self.assertTrue(self.label_with(panel, item, "Kill switch: engaging"), self.labels(panel, item))
        [sent] = e2e.wait_until(lambda: self.shown_with(KILL_SENT), 30, "the kill switch's notice")
        self.assertNotIn("did not engage", " ".join(self.summaries()))
        os.kill(daemon, signal.SIGCONT)
        e2e.wait_until(lambda: self.shown_with(ENGAGED), POLL, "the kill switch to be told engaged")
        e2e.pause(4)
        self.assertEqual(len(self.shown_with(ENGAGED)), 1, self.summaries())
        self.assertFalse([s for s in self.summaries() if "did not engage" in s], self.summaries())
        self.assertTrue(state_engaged(home))
        self.assertEqual(app.quit(), 0)

    def test_a_rearm_against_a_stopped_agent_is_never_told_as_failed(self):
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(home)
        panel.click(item, "Kill switch")
        e2e.wait_until(lambda: self.shown_with(ENGAGED), AT_ONCE, "the kill switch to engage")
        [daemon] = e2e.daemons_of(home)
        self.stop_process(daemon)

        panel.click(item, "Re-arm")
        self.assertTrue(self.label_with(panel, item, "Re-arm: re-arming"), self.labels(panel, item))
        e2e.wait_until(lambda: self.shown_with(REARM_SENT), 30, "the re-arm's notice")
        os.kill(daemon, signal.SIGCONT)
        # The late request expired: the agent refuses it, stays halted, and the user is told once.
        e2e.wait_until(lambda: self.shown_with(NOT_CARRIED_OUT), POLL,
                       "the re-arm to be told as not carried out")
        e2e.pause(4)
        self.assertEqual(len(self.shown_with(NOT_CARRIED_OUT)), 1, self.summaries())
        self.assertFalse([s for s in self.summaries() if "failed" in s.lower()], self.summaries())
        self.assertFalse(self.shown_with("The agent is re-armed"), self.summaries())
        self.assertTrue(state_engaged(home), "the late re-arm was carried out")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
