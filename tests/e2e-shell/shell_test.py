"""End to end: the real brisel binary under Xvfb with a private session bus and the reference
agent, observed from outside (X11 window state, screenshots, the agent's log and files, the
process table)."""

import os
import subprocess
import unittest

import e2e
from app_test_case import FIRST_PAINT, AppTestCase
from panel import Panel

BUNDLE = os.environ["BRISEL_BUNDLE"]
SPLASH_BACKGROUND = (0x15, 0x19, 0x1C)
DARK_PAGE_BACKGROUND = (0x0B, 0x0F, 0x14)  # the error page's and the reference cockpit's
AGENT_UP = 90      # the cockpit switch waits up to 63 s for the agent


def window_region(xvfb, window):
    geometry = window.get_geometry()
    origin = window.translate_coords(xvfb.x.screen().root, 0, 0)
    return (-origin.x, -origin.y, geometry.width, geometry.height)


class ShellEndToEnd(AppTestCase):
    def wait_for_page(self, window, colour, share, what):
        region = window_region(self.xvfb, window)
        shot = os.path.join(self.workdir, "shot.png")

        def shows():
            self.xvfb.screenshot(shot)
            return self.xvfb.colour_share(shot, colour, region) >= share
        e2e.wait_until(shows, FIRST_PAINT, what, interval=0.5)
        return shot

    # ---------------------------------------------------------------------------------------

    def test_splash_shows_in_a_window_of_the_configured_size(self):
        # An agent runtime that never answers keeps the window on the splash page.
        bundle = e2e.bundle_with_runtime(BUNDLE, os.path.join(self.workdir, "Brisel"),
                                         e2e.SILENT_RUNTIME)
        home = e2e.AgentHome(self.workdir)
        app = self.start(home, bundle)

        window = self.main_window(app)
        self.assertEqual(self.xvfb.geometry(window), (1320, 860))
        self.assertEqual(self.xvfb.min_size_hint(window), (900, 600))
        self.wait_for_page(window, SPLASH_BACKGROUND, 0.85, "the splash page's background")
        # Not a blank page: the texts and the accent dot are drawn on it. The window wears the
        # splash's colour from its first frame, before the page draws, so this is waited for.
        shot = os.path.join(self.workdir, "splash.png")

        def share():
            return self.xvfb.colour_share(self.xvfb.screenshot(shot), SPLASH_BACKGROUND,
                                          window_region(self.xvfb, window))
        e2e.wait_until(lambda: share() < 0.999, FIRST_PAINT, "the splash's texts to be drawn",
                       interval=0.5)
        self.assertEqual(app.quit(), 0)

    def test_starts_the_agent_reaches_the_cockpit_hides_on_close_and_kills_the_daemon(self):
        home = e2e.AgentHome(self.workdir)
        # A stand-in panel: with a tray host to bring the window back, a close hides it.
        panel = Panel()
        self.cleanups.append(panel.close)
        app = self.start(home)
        window = self.main_window(app)

        e2e.wait_until(lambda: "cockpit session opened" in home.log_text(), AGENT_UP,
                       "the window to sign in to the cockpit")
        e2e.wait_until(lambda: "GET / 200" in home.log_text(), AGENT_UP,
                       "the cockpit page to load")
        self.wait_for_page(window, DARK_PAGE_BACKGROUND, 0.5, "the cockpit to be drawn")
        self.assertEqual(len([w for w in self.xvfb.windows_titled("Brisel")
                              if self.xvfb.is_viewable(w)]), 1, "one window, no second")
        daemons = e2e.daemons_of(home)
        self.assertEqual(len(daemons), 1, daemons)
        daemon = daemons[0]
        self.assertEqual(e2e.environ_of(daemon).get("NIMBRA_PARENT_PID"), str(app.pid))

        # Closing the window hides it; the program and its agent live on.
        self.xvfb.request_close(window)
        e2e.wait_until(lambda: not self.xvfb.is_viewable(window), 20, "the window to hide")
        self.assertTrue(app.alive())
        self.assertTrue(e2e.pid_alive(daemon))
        self.assertEqual([w for w in self.xvfb.windows_titled("Brisel")
                          if self.xvfb.is_viewable(w)], [])

        # The end of the program passes the exit path: the daemon it started is killed.
        self.assertEqual(app.quit(), 0)
        e2e.wait_until(lambda: not e2e.pid_alive(daemon), 10, "the daemon to be killed")

    def test_an_agent_already_running_is_used_and_left_running(self):
        home = e2e.AgentHome(self.workdir)
        own_log = open(os.path.join(self.workdir, "own-agent.log"), "wb")
        env = dict(os.environ, BRISEL_HOME=home.path,
                   NIMBRA_ROOT=os.path.join(BUNDLE, "resources", "nimbrad"))
        agent = subprocess.Popen(
            [os.path.join(BUNDLE, "node"), os.path.join(BUNDLE, "resources/nimbrad/nimbrad.mjs"),
             "start"], env=env, stdout=own_log, stderr=subprocess.STDOUT)
        self.cleanups.append(lambda: (agent.kill(), agent.wait(), own_log.close()))
        e2e.wait_until(lambda: e2e.http_ok(home.port), 30, "the hand-started agent")

        app = self.start(home)
        self.main_window(app)

        def own_log_text():
            with open(own_log.name, errors="replace") as f:
                return f.read()
        e2e.wait_until(lambda: "cockpit session opened" in own_log_text(), AGENT_UP,
                       "the window to sign in to the running agent's cockpit")
        self.assertEqual(e2e.daemons_of(home), [agent.pid])
        self.assertFalse(os.path.exists(home.log), "no daemon log when no daemon is started")

        self.assertEqual(app.quit(), 0)
        self.assertIsNone(agent.poll())
        self.assertTrue(e2e.http_ok(home.port))

    def test_an_altered_agent_script_shows_the_error_page_and_runs_no_agent_command(self):
        bundle = e2e.copy_bundle(BUNDLE, os.path.join(self.workdir, "Brisel"))
        with open(os.path.join(bundle, "resources", "nimbrad", "nimbrad.mjs"), "a") as f:
            f.write("\n")
        home = e2e.AgentHome(self.workdir, with_config=False)
        app = self.start(home, bundle)
        window = self.main_window(app)

        self.wait_for_page(window, DARK_PAGE_BACKGROUND, 0.85, "the error page")
        self.assertTrue(app.alive())
        self.assertFalse(os.path.exists(home.config), "the first-run setup did not run")
        self.assertFalse(os.path.exists(os.path.dirname(home.log)), "no daemon was started")
        self.assertEqual(e2e.daemons_of(home), [])
        self.assertEqual(app.quit(), 0)
        self.assertEqual(os.listdir(home.path), [])

    def test_without_a_display_start_up_fails_with_the_build_error(self):
        home = e2e.AgentHome(self.workdir)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BRISEL_HOME"] = home.path
        result = subprocess.run([os.path.join(BUNDLE, "brisel")], env=env, capture_output=True,
                                text=True, timeout=60, cwd=self.workdir)
        self.assertNotEqual(result.returncode, 0)
        self.assertTrue(result.stderr.startswith("error while building Brisel: "), result.stderr)
        self.assertFalse(os.path.exists(home.log), "nothing started")

    def test_links_that_ask_for_a_new_window_or_leave_loopback_open_in_the_default_browser(self):
        # A stand-in agent serves a page of links; the real script stays, so it passes the check.
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_agent.py")) as f:
            bundle = e2e.bundle_with_runtime(BUNDLE, os.path.join(self.workdir, "Brisel"), f.read())
        home = e2e.AgentHome(self.workdir)
        browser = e2e.DefaultHandlerRecorder(self.workdir)
        app = self.start(home, bundle, browser.env)
        window = self.main_window(app)
        requested = home.requested_pages
        e2e.wait_until(lambda: "/links.html" in requested(), AGENT_UP, "the page of links")
        self.wait_for_page(window, (0xFF, 0xFF, 0xFF), 0.5, "the page of links to be drawn")
        left, top, _, _ = window_region(self.xvfb, window)

        def row(n):  # the middle of the n-th 80-pixel row of the page
            return left + 100, top + 80 * n + 40

        base = f"http://127.0.0.1:{home.port}"
        for n, button, keys, expected in [
                (0, 1, ["Control_L"], f"{base}/ctrl"),
                (0, 1, ["Shift_L"], f"{base}/ctrl"),
                (1, 1, [], f"{base}/blank"),
                (2, 1, [], "https://example.com/external"),
                (3, 1, [], "mailto:desk@example.com"),
                (4, 1, [], f"{base}/popup"),
                (5, 2, [], f"{base}/middle")]:
            before = len(browser.opened())
            self.xvfb.click(*row(n), button=button, modifiers=keys)
            e2e.wait_until(lambda: len(browser.opened()) > before, 30,
                           f"{expected} to open in the default browser")
            self.assertEqual(browser.opened()[before:], [expected])

        # The browser got the environment the program was started with, not what the program set
        # for its engine's processes.
        self.assertEqual(set(browser.gdk_gl_seen()), {os.environ.get("GDK_GL", "unset")})

        # None of them loaded in the window, and no second window appeared.
        self.assertEqual(requested(), ["/links.html"])
        self.assertEqual(len([w for w in self.xvfb.windows_titled("Brisel")
                              if self.xvfb.is_viewable(w)]), 1)

        # A plain click on a loopback link loads in the window and opens nothing outside.
        opened = len(browser.opened())
        self.xvfb.click(*row(6))
        e2e.wait_until(lambda: "/plain" in requested(), 30, "the plain link to load")
        self.assertEqual(len(browser.opened()), opened)
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
