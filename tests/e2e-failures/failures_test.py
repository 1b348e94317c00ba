"""End to end, under faults: the real brisel binary under Xvfb with a private session bus, the
reference agent, a recording notification service and a panel played over D-Bus. What the user is
told when the agent fails, and how the program recovers without a restart."""

import http.server
import os
import subprocess
import threading
import unittest

import e2e
from app_test_case import FIRST_PAINT, AppTestCase
from panel import Panel

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLE = os.environ["BRISEL_BUNDLE"]
APP_ID = "com.brisel.desktop"
AGENT_UP = 90     # the cockpit switch waits up to 63 s for the agent
POLL = 75         # the pill polls every 30 s; a poll and a probe on a loaded machine fit in this
# What is told as soon as it happens (an ended daemon, a start that cannot succeed) comes within
# seconds; these bounds are generous for a loaded machine and still far below a poll or the
# cockpit switch's whole wait.
AT_ONCE = 15
GIVE_UP = 40
STOPPED = "The agent stopped"
BACK = "The agent is answering again"
NOT_SAVED = "Kill switch engaged, but the agent could not save it: it ends if the agent restarts."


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

    def wait_for_cockpit(self, home, sessions=1):
        e2e.wait_until(lambda: home.log_text().count("cockpit session opened") >= sessions, AGENT_UP,
                       "the window to sign in to the cockpit")
        e2e.wait_until(lambda: "GET / 200" in home.log_text(), AGENT_UP, "the cockpit page to load")

    def start_in_panel(self, home, bundle=None):
        """The program (of `bundle`, the tree under test by default) on `home` with a panel
        hosting its item, once the cockpit is shown: (program, panel, item)."""
        panel = Panel()
        self.cleanups.append(panel.close)
        app = self.start(home, bundle)
        item = panel.wait_for_item(60)
        self.assertTrue(item, f"the program registers its tray icon: {app.output()}")
        self.wait_for_cockpit(home)
        return app, panel, item

    @staticmethod
    def menu_labels(panel, item):
        return [props.get("label", "") for _id, props in panel.menu(item)]

    def menu_label_with(self, panel, item, words):
        return next((label for label in self.menu_labels(panel, item) if words in label), None)

    def check_names_the_program(self, notice):
        """A notice carries the program's icon, its own picture (which goes only with the program),
        the desktop entry's name, and a body."""
        self.assertEqual(notice["desktop_entry"], APP_ID)
        self.assertEqual(notice["icon"], "file://" + os.path.join(
            BUNDLE, "resources", "icons", "hicolor", "128x128", "apps", APP_ID + ".png"))
        self.assertTrue(notice["body"].strip(), notice)

    def shown_with(self, summary):
        return [n for n in self.notifications.shown() if n["summary"] == summary]

    # ---------------------------------------------------------------------------------------

    def test_a_killed_daemon_is_reported_and_restarted_from_the_notification(self):
        home = e2e.AgentHome(self.workdir)
        app = self.start(home)
        self.main_window(app)
        self.wait_for_cockpit(home)
        [daemon] = e2e.daemons_of(home)
        self.assertEqual(self.notifications.shown(), [], "nothing at start-up")

        e2e.kill_pid(daemon)
        [stopped] = e2e.wait_until(lambda: self.shown_with(STOPPED), AT_ONCE, "the stopped notification")
        self.assertEqual(stopped["app"], "Brisel")
        self.check_names_the_program(stopped)
        self.assertIn("restart", stopped["actions"])
        self.assertIn("Restart agent", stopped["actions"])
        self.assertIn("was ended by signal 9", stopped["body"])
        # It stays until the agent answers again or the user dismisses it.
        self.assertEqual(stopped["urgency"], 2)
        self.assertTrue(stopped["resident"])
        old_log = home.log_text()

        self.notifications.invoke(stopped["id"], "restart")
        [restarted] = e2e.wait_until(lambda: e2e.daemons_of(home), 30, "a new daemon")
        self.assertNotEqual(restarted, daemon)
        self.assertEqual(e2e.environ_of(restarted).get("NIMBRA_PARENT_PID"), str(app.pid))
        # The cockpit comes back: a new sign-in on the new daemon, then its page.
        self.wait_for_cockpit(home)
        [back] = e2e.wait_until(lambda: self.shown_with(BACK), POLL, "the answering-again notification")
        self.assertEqual(back["id"], stopped["id"], "the return replaces the stopped notice")
        self.check_names_the_program(back)

        # The previous daemon's log is kept beside the new one.
        with open(home.log + ".1", errors="replace") as f:
            self.assertEqual(f.read(), old_log)
        self.assertIn(f"pid {restarted}", home.log_text())
        self.assertNotIn(f"pid {daemon}", home.log_text())

        # One notification per transition, none while steady.
        self.assertEqual(self.notifications.summaries(), [STOPPED, BACK])
        self.assertEqual(app.quit(), 0)
        e2e.wait_until(lambda: not e2e.pid_alive(restarted), 10, "the new daemon to be killed")

    def test_a_crash_is_told_at_once_in_the_tray_and_open_cockpit_brings_the_agent_back(self):
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(home)
        [daemon] = e2e.daemons_of(home)
        e2e.kill_pid(daemon)
        e2e.wait_until(lambda: self.shown_with(STOPPED), AT_ONCE, "the stopped notification")
        health = e2e.wait_until(lambda: self.menu_label_with(panel, item, "ended by signal 9"), AT_ONCE,
                                "the health line to say the agent ended")
        self.assertIn("Open cockpit", health)
        # The window leaves the cockpit at once, so that its page cannot go on talking to whatever
        # takes the port next, for the page that says how the agent ended.
        window = self.main_window(app)
        text = self.give_up_text(window, "ended by signal 9")
        self.assertNotIn("Heartbeat fresh", text)

        panel.click(item, "Open cockpit")
        [restarted] = e2e.wait_until(lambda: e2e.daemons_of(home), 30, "a new daemon")
        self.assertNotEqual(restarted, daemon)
        self.wait_for_cockpit(home)  # in the new daemon's log
        e2e.wait_until(lambda: self.shown_with(BACK), POLL, "the answering-again notification")
        # No update host answers here: the update item says the check failed, never "Up to date".
        e2e.wait_until(lambda: self.menu_label_with(panel, item, "Update check failed"), POLL,
                       "the update item to say that its check failed")
        self.assertNotIn("Up to date", self.menu_labels(panel, item))
        self.assertEqual(app.quit(), 0)

    def give_up_text(self, window, *needles):
        def says_all():
            text = e2e.page_text(self.xvfb, window)
            return text if "did not answer" in text and all(n in text for n in needles) else None
        return e2e.wait_until(says_all, GIVE_UP, "the give-up page", interval=1)

    def test_a_port_held_by_another_program_gives_up_at_once_and_open_cockpit_recovers(self):
        home = e2e.AgentHome(self.workdir)
        other = PlainHttpServer(home.port)
        # The built-in wait for the agent (about a minute): the daemon's end cuts it short.
        panel = Panel()
        self.cleanups.append(panel.close)
        app = self.start(home)
        window = self.main_window(app)
        item = panel.wait_for_item(60)
        text = self.give_up_text(window, f"port {home.port}")
        self.assertIn(f"Another program answers on port {home.port}: it is not the agent.", text)
        self.assertIn("The agent that Brisel started exited", text)
        self.assertIn(home.log, text)
        self.assertIn("already in use", home.log_text(), "the daemon said why in its log")

        # The squatter goes; "Open cockpit" starts the agent and signs in, without a relaunch.
        other.close()
        panel.click(item, "Open cockpit")
        self.wait_for_cockpit(home)
        self.assertEqual(len(e2e.daemons_of(home)), 1)
        self.assertEqual(app.quit(), 0)

    def test_a_broken_config_gives_up_naming_the_file_the_reason_and_the_port_used(self):
        home = e2e.AgentHome(self.workdir)
        with open(home.config, "w") as f:
            f.write('{"port": %d,\n  "secrets": {"pill_token": "e2e-token"}\n' % home.port)
        app = self.start(home)
        window = self.main_window(app)
        text = self.give_up_text(window, home.config)
        self.assertIn("is not valid JSON", text)
        self.assertIn("line 3", text)
        self.assertIn("port 8754, the default, because the file cannot be read", text)
        # A way out that still works once the program has quit: nothing names its private copy.
        self.assertNotIn("brisel-agent-", text)
        # Whatever answers on the default port (a running copy's agent, or nothing), this home's
        # agent is not started twice and nothing of another is stopped.
        self.assertLessEqual(len(e2e.daemons_of(home)), 1)
        self.assertEqual(app.quit(), 0)

    def test_a_read_only_home_gives_up_at_once_and_says_so(self):
        home = e2e.AgentHome(self.workdir)
        # Read-only even for root: the immutable flag (ext4 and the like).
        if subprocess.run(["chattr", "+i", home.path], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("this file system has no immutable flag")
        self.cleanups.append(lambda: subprocess.run(["chattr", "-i", home.path]))
        app = self.start(home)
        window = self.main_window(app)
        text = self.give_up_text(window, f"port {home.port}", "cannot be written")
        self.assertIn(f"The agent's home folder, {home.path}, cannot be written.", text)
        self.assertIn("The agent that Brisel started exited", text)
        self.assertIn(f"Its log, {home.log}, could not be written.", text,
                      "no log could be made, so it is named only as one that could not be written")
        self.assertNotIn("Its last words", text)
        self.assertEqual(app.quit(), 0)

    def immutable(self, *paths):
        """Makes `paths` read-only even for root (the immutable flag), or skips the test."""
        for path in paths:
            if subprocess.run(["chattr", "+i", path], stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("this file system has no immutable flag")
            self.cleanups.append(lambda path=path: subprocess.run(["chattr", "-i", path]))

    def test_an_empty_read_only_home_on_the_first_start_names_the_home_and_the_setups_reason(self):
        home = e2e.AgentHome(self.workdir, with_config=False)
        self.immutable(home.path)
        app = self.start(home)
        window = self.main_window(app)
        text = self.give_up_text(window, "first-run set-up")
        self.assertIn(f"Brisel could not set up the agent in its home folder, {home.path}", text)
        self.assertIn("It said: nimbrad setup:", text)
        # Which agent then answers depends on the default port (the set-up chose none): what runs
        # there is not this home's, so no notice of its end is looked for here.
        self.assertEqual(app.quit(), 0)

    def test_an_older_runs_log_is_never_quoted_as_this_runs_words(self):
        home = e2e.AgentHome(self.workdir)
        logs = os.path.dirname(home.log)
        os.makedirs(logs)
        with open(home.log, "w") as f:
            f.write("GET /pill 200 1ms\n")
        # Read-only, as for a user without the right to write them: the old log stays as it was.
        self.immutable(home.log, logs, home.path)
        app = self.start(home)
        window = self.main_window(app)
        text = self.give_up_text(window, "could not be written")
        self.assertIn(f"Its log, {home.log}, could not be written.", text)
        self.assertNotIn("GET /pill", text)
        self.assertEqual(app.quit(), 0)

    def test_a_kill_that_cannot_be_stored_engages_and_is_told_once(self):
        home = e2e.AgentHome(self.workdir)
        # The agent cannot store its state: the kill switch engages in memory only.
        os.makedirs(os.path.join(home.path, "state.json"))
        app, panel, item = self.start_in_panel(home)

        panel.click(item, "Kill switch")
        problem = "Kill switch engaged: no new entries"
        self.assertTrue(e2e.eventually(lambda: panel.tooltip(item).endswith("\n⚠ " + problem), POLL),
                        panel.tooltip(item))
        e2e.wait_until(lambda: self.notifications.shown(), POLL, "the kill switch's notice")
        # Another poll passes: still exactly one notice, and it is not a failure.
        e2e.pause(3)
        self.assertEqual(self.notifications.summaries(), [NOT_SAVED])
        self.assertEqual(app.quit(), 0)

    def test_the_kill_switch_works_after_the_program_is_removed_and_the_removal_is_told(self):
        bundle = e2e.copy_bundle(BUNDLE, os.path.join(self.workdir, "Brisel"))
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(home, bundle)
        # A package removal takes the program, the script and the runtime's link from under the
        # running program.
        os.remove(os.path.join(bundle, "resources", "nimbrad", "nimbrad.mjs"))
        os.remove(os.path.join(bundle, "node"))
        os.remove(os.path.join(bundle, "brisel"))

        panel.click(item, "Kill switch")
        problem = "Kill switch engaged: no new entries"
        self.assertTrue(e2e.eventually(lambda: panel.tooltip(item).endswith("\n⚠ " + problem), POLL),
                        panel.tooltip(item))
        e2e.wait_until(lambda: self.shown_with("Kill switch engaged"), POLL, "the kill-switch notice")
        # Removed is not updated: there is no new version to restart into.
        [removed] = e2e.wait_until(lambda: self.shown_with("Brisel has been removed from this computer"),
                                   POLL, "the removal notice")
        self.assertEqual(removed["body"], "The agent keeps running until you quit Brisel.")
        self.assertFalse(self.shown_with("Brisel has been updated"), self.notifications.summaries())
        # With no problem left to show, the health line says it too.
        panel.click(item, "Re-arm")
        e2e.wait_until(lambda: self.menu_label_with(panel, item, "Brisel has been removed"),
                       POLL, "the health line to say the program was removed")
        self.assertNotIn("The kill switch did not engage", self.notifications.summaries())
        self.assertEqual(app.quit(), 0)

    def test_the_kill_switch_runs_the_checked_script_after_it_is_replaced(self):
        bundle = e2e.copy_bundle(BUNDLE, os.path.join(self.workdir, "Brisel"))
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(home, bundle)
        # An upgrade replaces the script with another one (here: one that would only write a mark).
        marker = os.path.join(self.workdir, "replaced-script-ran")
        script = os.path.join(bundle, "resources", "nimbrad", "nimbrad.mjs")
        os.remove(script)
        with open(script, "w") as f:
            f.write("import fs from 'node:fs'; fs.writeFileSync(%r, 'ran');\n" % marker)

        panel.click(item, "Kill switch")
        e2e.wait_until(lambda: self.shown_with("Kill switch engaged"), POLL, "the kill-switch notice")
        e2e.wait_until(lambda: self.shown_with("Brisel has been updated"), POLL, "the restart notice")
        self.assertFalse(os.path.exists(marker), "the replaced script never runs")
        self.assertEqual(app.quit(), 0)

    def test_a_kill_that_succeeds_shows_the_halted_state_in_the_tray_within_2_s(self):
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(home)
        self.assertTrue(e2e.eventually(lambda: panel.tooltip(item).startswith("Brisel\n●"), POLL), panel.tooltip(item))

        panel.click(item, "Kill switch")
        problem = "Kill switch engaged: no new entries"
        # Read every 10 ms: the bound is short.
        self.assertTrue(e2e.eventually(lambda: panel.tooltip(item).endswith("\n⚠ " + problem), 2,
                                       interval=0.01), panel.tooltip(item))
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

    def test_a_login_that_is_no_agent_page_is_never_shown_as_the_cockpit(self):
        with open(os.path.join(HERE, "..", "e2e-shell", "fake_agent.py")) as f:
            bundle = e2e.bundle_with_runtime(BUNDLE, os.path.join(self.workdir, "Brisel"), f.read())
        home = e2e.AgentHome(self.workdir)
        # A password prompt as a data: address, which the window allows for its built-in pages.
        with open(os.path.join(home.path, "cockpit-login"), "w") as f:
            f.write("data:text/html,<title>Brisel</title><form>Broker password "
                    "<input type=password></form>")
        app = self.start(home, bundle)
        window = self.main_window(app)
        text = self.give_up_text(window, f"The agent answers on port {home.port} but gave no "
                                 "cockpit address.")
        self.assertNotIn("Broker password", text)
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
            return e2e.file_lines(requests)
        # The page and its loopback frame load; the external frame is refused and opens nothing.
        e2e.wait_until(lambda: "/inner-frame" in requested(), AGENT_UP, "the page and its loopback frame")
        origin = window.translate_coords(self.xvfb.x.screen().root, 0, 0)
        self.xvfb.click(-origin.x + 100, -origin.y + 40)  # the external link, first on the page
        e2e.wait_until(lambda: browser.opened(), 30, "the clicked link to open in the default browser")
        self.assertEqual(browser.opened(), ["https://example.com/clicked"])
        self.assertEqual(app.quit(), 0)


class DunstEndToEnd(AppTestCase):
    """The same program with Debian's notification daemon, observed as its user sees it."""

    def test_the_stopped_notice_stays_and_clicking_it_brings_the_agent_back(self):
        dunst = e2e.Dunst(self.workdir, self.xvfb)
        self.cleanups.append(dunst.close)
        home = e2e.AgentHome(self.workdir)
        app = self.start(home)
        self.main_window(app)
        e2e.wait_until(lambda: "cockpit session opened" in home.log_text(), AGENT_UP, "the cockpit")
        [daemon] = e2e.daemons_of(home)

        e2e.kill_pid(daemon)
        e2e.wait_until(lambda: [n for n in dunst.shown() if n["summary"] == STOPPED], AT_ONCE,
                       "dunst to show the stopped notice")
        [stopped] = [n for n in dunst.shown() if n["summary"] == STOPPED]
        self.assertEqual(stopped["urgency"], "CRITICAL")
        # dunst finds the icon file (the path it draws) and takes the desktop entry's name.
        self.assertEqual(stopped["desktop_entry"], APP_ID)
        self.assertTrue(stopped["icon"].endswith(APP_ID + ".png") and os.path.isfile(stopped["icon"]), stopped)
        # Past dunst's usual 10 s, the notice is still on screen.
        e2e.pause(13)
        self.assertEqual(dunst.displayed(), 1)

        # A click on it (its default action) opens the cockpit, which starts the agent again.
        self.assertIsNotNone(dunst.ctl("action", "0"))
        [restarted] = e2e.wait_until(lambda: e2e.daemons_of(home), 30, "a new daemon")
        self.assertNotEqual(restarted, daemon)
        e2e.wait_until(lambda: "cockpit session opened" in home.log_text(), AGENT_UP,
                       "the cockpit to sign in again")
        e2e.wait_until(lambda: [n for n in dunst.shown() if n["summary"] == BACK], POLL,
                       "the notice that the agent answers again")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
