"""End to end, the end of the session: the real brisel binary under Xvfb with a private session
bus and runtime folder, the reference agent and a recording notification service. The display
going away (as at logout), SIGHUP and SIGQUIT end the program as "Quit Brisel" does: the daemon it
started is stopped, its notices are closed, and nothing of it stays in $XDG_RUNTIME_DIR."""

import os
import signal
import tempfile
import unittest

import e2e
from app_test_case import AppTestCase

AGENT_UP = 90
AT_ONCE = 15
GONE = 10  # the exit path waits 2 s for the daemon and 2 s for its threads
STOPPED = "The agent stopped"


class SessionEndEndToEnd(AppTestCase):
    def setUp(self):
        super().setUp()
        self.notifications = e2e.NotificationServer(self.workdir)
        self.cleanups.append(self.notifications.close)
        self.runtime = tempfile.mkdtemp(prefix="brisel-runtime-", dir=self.workdir)
        os.chmod(self.runtime, 0o700)

    def start_signed_in(self):
        home = e2e.AgentHome(self.workdir)
        app = self.start(home, env={"XDG_RUNTIME_DIR": self.runtime})
        e2e.wait_until(lambda: "cockpit session opened" in home.log_text(), AGENT_UP,
                       "the window to sign in to the cockpit")
        [daemon] = e2e.daemons_of(home)
        self.assertTrue(self.ours_in_runtime(app), "the kept copy of the agent is where expected")
        return home, app, daemon

    def ours_in_runtime(self, app):
        return [name for name in os.listdir(self.runtime)
                if name.startswith("brisel") or str(app.pid) in name]

    def assert_ended_as_a_quit(self, app, daemon):
        e2e.wait_until(lambda: not app.alive(), GONE, "the program to end")
        e2e.wait_until(lambda: not e2e.pid_alive(daemon), GONE, "the daemon it started to be stopped")
        self.assertEqual(self.ours_in_runtime(app), [], "left in the runtime folder")

    def test_the_display_going_away_ends_the_program_as_a_quit(self):
        home, app, daemon = self.start_signed_in()
        self.xvfb.close()
        self.assert_ended_as_a_quit(app, daemon)

    def end_by_signal(self, sent):
        home, app, daemon = self.start_signed_in()
        app.process.send_signal(sent)
        self.assert_ended_as_a_quit(app, daemon)
        self.assertEqual(app.process.wait(), 0)
        self.assertEqual(e2e.daemons_of(home), [])

    def test_sighup_ends_the_program_as_a_quit(self):
        self.end_by_signal(signal.SIGHUP)

    def test_sigquit_ends_the_program_as_a_quit(self):
        self.end_by_signal(signal.SIGQUIT)

    def test_a_quit_closes_the_notice_that_would_outlive_the_program(self):
        home, app, daemon = self.start_signed_in()
        e2e.kill_pid(daemon)
        [stopped] = e2e.wait_until(
            lambda: [n for n in self.notifications.shown() if n["summary"] == STOPPED], AT_ONCE,
            "the stopped notification")
        self.assertTrue(stopped["resident"])
        self.assertEqual(app.quit(), 0)
        self.assertIn(stopped["id"], self.notifications.closed())


if __name__ == "__main__":
    unittest.main()
