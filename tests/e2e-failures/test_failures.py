"""End to end, under faults: the real brisel binary under Xvfb with a private session bus, the
reference agent, a recording notification service and a panel played over D-Bus. What the user is
told when the agent fails, and how the program recovers without a restart."""

import http.server
import os
import sys
import threading
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tray"))
import e2e  # noqa: E402
from app_test_case import FIRST_PAINT, AppTestCase  # noqa: E402
from panel import Panel, spin_until  # noqa: E402

BUNDLE = os.environ["BRISEL_BUNDLE"]
AGENT_UP = 90     # the cockpit switch waits up to 63 s for the agent
POLL = 75         # the pill polls every 30 s; a poll and a probe on a loaded machine fit in this
STOPPED = "The agent stopped answering"
BACK = "The agent is answering again"


class PlainHttpServer:
    """A web server that is not the agent, holding the agent's port: every GET is a 404."""

    def __init__(self, port):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_error(404)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class FailuresEndToEnd(AppTestCase):
    def setUp(self):
        super().setUp()
        self.notifications = e2e.NotificationServer(self.workdir)
        self.cleanups.append(self.notifications.close)

    def spawned_daemons(self, home):
        return e2e.daemons_of_home(home)

    def wait_for_cockpit(self, home, sessions=1):
        e2e.wait_until(lambda: home.log_text().count("cockpit session opened") >= sessions, AGENT_UP,
                       "the window to sign in to the cockpit")
        e2e.wait_until(lambda: "GET / 200" in home.log_text(), AGENT_UP, "the cockpit page to load")

    def start_in_panel(self, home):
        """The program on `home` with a panel hosting its item, once the cockpit is shown:
        (program, panel, item)."""
        panel = Panel()
        self.cleanups.append(panel.close)
        app = self.start(home)
        item = panel.wait_for_item(60)
        self.assertTrue(item, f"the program registers its tray icon: {app.output()}")
        self.wait_for_cockpit(home)
        return app, panel, item

    def shown_with(self, summary):
        return [n for n in self.notifications.shown() if n["summary"] == summary]

    # ---------------------------------------------------------------------------------------

    def test_a_killed_daemon_is_reported_and_restarted_from_the_notification(self):
        home = e2e.AgentHome(self.workdir)
        app = self.start(home)
        self.main_window(app)
        self.wait_for_cockpit(home)
        [daemon] = self.spawned_daemons(home)
        self.assertEqual(self.notifications.shown(), [], "nothing at start-up")

        e2e.kill_pid(daemon)
        [stopped] = e2e.wait_until(lambda: self.shown_with(STOPPED), POLL, "the stopped notification")
        self.assertEqual(stopped["app"], "Brisel")
        self.assertEqual(stopped["actions"], ["restart", "Restart agent"])
        self.assertIn("was ended by signal 9", stopped["body"])
        old_log = home.log_text()

        self.notifications.invoke(stopped["id"], "restart")
        [restarted] = e2e.wait_until(lambda: self.spawned_daemons(home), 30, "a new daemon")
        self.assertNotEqual(restarted, daemon)
        self.assertEqual(e2e.environ_of(restarted).get("NIMBRA_PARENT_PID"), str(app.pid))
        # The cockpit comes back: a new sign-in on the new daemon, then its page.
        self.wait_for_cockpit(home)
        e2e.wait_until(lambda: self.shown_with(BACK), POLL, "the answering-again notification")

        # The previous daemon's log is kept beside the new one.
        with open(home.log + ".1", errors="replace") as f:
            self.assertEqual(f.read(), old_log)
        self.assertIn(f"pid {restarted}", home.log_text())
        self.assertNotIn(f"pid {daemon}", home.log_text())

        # One notification per transition, none while steady.
        self.assertEqual(self.notifications.summaries(), [STOPPED, BACK])
        self.assertEqual(app.quit(), 0)
        e2e.wait_until(lambda: not e2e.pid_alive(restarted), 10, "the new daemon to be killed")

    def test_a_port_held_by_another_program_gives_up_with_a_page_that_names_it(self):
        home = e2e.AgentHome(self.workdir)
        other = PlainHttpServer(home.port)
        self.cleanups.append(other.close)
        # A short wait for the agent (the built-in one lasts a minute).
        app = self.start(home, env={"BRISEL_HEALTH_WAIT": "5x200"})
        window = self.main_window(app)

        def says_port():
            text = e2e.page_text(self.xvfb, window)
            return text if f"port {home.port}" in text and "did not answer" in text else None
        text = e2e.wait_until(says_port, AGENT_UP, "the give-up page", interval=1)
        self.assertIn(f"Another program answers on port {home.port}: it is not the agent.", text)
        self.assertIn(home.log, text)
        # The daemon this program started could not listen, and said why in its log.
        e2e.wait_until(lambda: "already in use" in home.log_text(), 30, "the daemon's reason in its log")
        self.assertEqual(app.quit(), 0)

    def test_a_failed_kill_command_is_notified_once(self):
        home = e2e.AgentHome(self.workdir)
        # The agent cannot store its state: the kill command fails with the agent's own message.
        os.makedirs(os.path.join(home.path, "state.json"))
        app, panel, item = self.start_in_panel(home)

        panel.click(item, "Kill switch")
        failed = spin_until(lambda: self.shown_with("The kill switch did not engage"), 60)
        self.assertEqual(len(failed), 1, self.notifications.shown())
        self.assertIn("exited with status 1", failed[0]["body"])
        self.assertIn(home.log, failed[0]["body"])
        self.assertEqual(app.quit(), 0)

    def test_a_kill_that_succeeds_shows_the_halted_state_in_the_tray_within_2_s(self):
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(home)
        self.assertTrue(spin_until(lambda: panel.tooltip(item).startswith("Brisel ●"), POLL), panel.tooltip(item))

        panel.click(item, "Kill switch")
        problem = "Kill switch engaged: no new entries"
        self.assertTrue(spin_until(lambda: panel.tooltip(item).endswith("\n⚠ " + problem), 2),
                        panel.tooltip(item))
        e2e.wait_until(lambda: self.shown_with("Kill switch engaged"), POLL, "the kill-switch notification")
        self.assertEqual(app.quit(), 0)

    def test_reload_back_and_forward_keys_leave_the_cockpit_signed_in(self):
        home = e2e.AgentHome(self.workdir)
        app = self.start(home)
        window = self.main_window(app)
        self.wait_for_cockpit(home)
        text = e2e.wait_until(lambda: (lambda t: t if "Kill switch" in t else None)(
            e2e.page_text(self.xvfb, window)), FIRST_PAINT, "the cockpit's text", interval=1)
        self.assertNotIn("Open the cockpit from Brisel", text)

        # The keys a browser binds to reload, back and forward, pressed in the window.
        for key, held in [("F5", []), ("r", ["Control_L"]), ("Left", ["Alt_L"]), ("Right", ["Alt_L"]),
                          ("BackSpace", []), ("F5", ["Shift_L"])]:
            self.xvfb.key(key, modifiers=held)
        text = e2e.wait_until(lambda: (lambda t: t if "Kill switch" in t else None)(
            e2e.page_text(self.xvfb, window)), FIRST_PAINT, "the cockpit's text", interval=1)
        self.assertNotIn("Open the cockpit from Brisel", text)
        self.assertNotIn(" 401 ", home.log_text())
        self.assertEqual(home.log_text().count("cockpit session opened"), 1)
        self.assertEqual(app.quit(), 0)

    def test_an_external_iframe_opens_nothing_and_a_click_on_an_external_link_does(self):
        with open(os.path.join(HERE, "..", "e2e-shell", "fake_agent.py")) as f:
            bundle = e2e.bundle_with_runtime(BUNDLE, os.path.join(self.workdir, "Brisel"), f.read())
        home = e2e.AgentHome(self.workdir)
        with open(os.path.join(home.path, "cockpit-page"), "w") as f:
            f.write("/iframe.html")
        browser = e2e.DefaultHandlerRecorder(self.workdir)
        app = self.start(home, bundle, browser.env)
        window = self.main_window(app)
        requests = os.path.join(home.path, "requests.log")

        def requested():
            try:
                with open(requests) as f:
                    return f.read().splitlines()
            except FileNotFoundError:
                return []
        # The page and its loopback frame load; the external frame is refused and opens nothing.
        e2e.wait_until(lambda: "/inner-frame" in requested(), AGENT_UP, "the page and its loopback frame")
        origin = window.translate_coords(self.xvfb.x.screen().root, 0, 0)
        self.xvfb.click(-origin.x + 100, -origin.y + 40)  # the external link, first on the page
        e2e.wait_until(lambda: browser.opened(), 30, "the clicked link to open in the default browser")
        self.assertEqual(browser.opened(), ["https://example.com/clicked"])
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
