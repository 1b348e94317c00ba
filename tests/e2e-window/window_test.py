"""End to end: the window's web view. The real brisel binary under Xvfb with a private session bus,
the reference agent, a recording notification service and a panel played over D-Bus, observed from
outside (the process table, the agent's log, screenshots, the X server's windows)."""

import os
import signal
import unittest

import e2e
from app_test_case import FIRST_PAINT, AppTestCase
from panel import Panel

BUNDLE = os.environ["BRISEL_BUNDLE"]
AGENT_UP = 90  # the cockpit switch waits up to 63 s for the agent
SPLASH_BACKGROUND = (0x15, 0x19, 0x1C)
COCKPIT_BACKGROUND = (0x0B, 0x0F, 0x14)
RELEASE_DELAY_MS = 3000  # shortened for the test; the built-in delay is minutes


def program_of(pid):
    """The file name of the program a process runs (its argv[0]), or "" once it is gone."""
    argv = e2e.command_line(pid)
    return os.path.basename(argv[0]) if argv else ""


def engine_processes(app, kind):
    """The program's live WebKit processes of one kind ("WebKitWebProcess",
    "WebKitNetworkProcess"), not the sandbox that starts them."""
    return [pid for pid in e2e.descendants(app.pid)
            if program_of(pid) == kind and e2e.pid_alive(pid)]


def files_mapped(pid):
    try:
        with open(f"/proc/{pid}/maps") as f:
            return {line.split()[-1] for line in f if "/" in line}
    except OSError:
        return set()


def gl_drivers_mapped(pid):
    """The GL driver files a process maps: Mesa's DRI drivers and the LLVM they bring."""
    return {path for path in files_mapped(pid) if "/dri/" in path or "libLLVM" in path}


def window_region(xvfb, window):
    geometry = window.get_geometry()
    origin = window.translate_coords(xvfb.x.screen().root, 0, 0)
    return (-origin.x, -origin.y, geometry.width, geometry.height)


class WindowEndToEnd(AppTestCase):
    def setUp(self):
        super().setUp()
        self.notifications = e2e.NotificationServer(self.workdir)
        self.cleanups.append(self.notifications.close)

    def start_in_panel(self, home, env=None):
        """The program on `home` with a panel hosting its item: (program, panel, item)."""
        panel = Panel()
        self.cleanups.append(panel.close)
        app = self.start(home, env=env)
        item = panel.wait_for_item(60)
        self.assertTrue(item, f"the program registers its tray icon: {app.output()}")
        return app, panel, item

    def start_on_cockpit(self, delay_ms):
        """The program in a panel with the release delay `delay_ms`, once its cockpit is drawn:
        (program, panel, item, home, window, web process)."""
        home = e2e.AgentHome(self.workdir)
        app, panel, item = self.start_in_panel(
            home, env={"BRISEL_PAGE_RELEASE_DELAY": str(delay_ms)})
        window = self.main_window(app)
        self.wait_for_cockpit(home, window)
        [web] = e2e.wait_until(lambda: engine_processes(app, "WebKitWebProcess"), 30,
                               "the web process")
        return app, panel, item, home, window, web

    def shows(self, window, colour, share):
        shot = self.xvfb.screenshot(os.path.join(self.workdir, "shot.png"))
        return self.xvfb.colour_share(shot, colour, window_region(self.xvfb, window)) >= share

    def wait_for_cockpit(self, home, window):
        e2e.wait_until(lambda: "GET / 200" in home.log_text(), AGENT_UP, "the cockpit page to load")
        e2e.wait_until(lambda: self.shows(window, COCKPIT_BACKGROUND, 0.5), FIRST_PAINT,
                       "the cockpit to be drawn", interval=0.5)

    def hide(self, window):
        self.xvfb.request_close(window)
        e2e.wait_until(lambda: not self.xvfb.is_viewable(window), 20, "the window to hide")

    # ---------------------------------------------------------------------------------------

    def test_a_page_hidden_past_the_delay_is_released_and_comes_back_signed_in_at_its_address(self):
        app, panel, item, home, window, web = self.start_on_cockpit(RELEASE_DELAY_MS)
        [network] = engine_processes(app, "WebKitNetworkProcess")
        self.assertEqual(home.log_text().count("cockpit session opened"), 1)

        # Hidden past the delay: the web process ends; the network process and the program stay.
        self.hide(window)
        e2e.wait_until(lambda: not e2e.pid_alive(web), RELEASE_DELAY_MS / 1000 + 60,
                       "the hidden window's web process to end")
        self.assertTrue(e2e.pid_alive(network), "the network process (and the sign-in) stays")
        self.assertTrue(app.alive())
        self.assertFalse(self.xvfb.is_viewable(window), "the release shows nothing")
        before = home.log_text()

        # "Open cockpit": the window is back on the cockpit, from the address it showed ("/",
        # where the sign-in sent it), on the same session: no new sign-in, no stale ticket used.
        panel.click(item, "Open cockpit")
        e2e.wait_until(lambda: self.xvfb.is_viewable(window), 20, "the window to show")
        e2e.wait_until(lambda: "GET / 200" in home.log_text()[len(before):], AGENT_UP,
                       "the cockpit to load again")
        e2e.wait_until(lambda: self.shows(window, COCKPIT_BACKGROUND, 0.5), FIRST_PAINT,
                       "the cockpit to be drawn again", interval=0.5)
        after = home.log_text()[len(before):]
        self.assertNotIn("/login", after)
        self.assertNotIn("cockpit session opened", after)
        self.assertNotIn("refused", after)
        self.assertNotIn(" 401 ", after)
        [again] = engine_processes(app, "WebKitWebProcess")
        self.assertNotEqual(again, web, "a new web process runs the page")
        self.assertEqual(engine_processes(app, "WebKitNetworkProcess"), [network])
        # An ended web process is not an error: nothing was reported.
        self.assertEqual(self.notifications.shown(), [])
        self.assertEqual(app.quit(), 0)

    def test_a_page_hidden_for_less_than_the_delay_keeps_running(self):
        # A delay longer than the built-in one is not taken: the built-in minutes apply.
        app, panel, item, home, window, web = self.start_on_cockpit(24 * 3600 * 1000)
        before = home.log_text()

        self.hide(window)
        # Hidden for a moment, three times the delay the other test shortens it to.
        with self.assertRaises(e2e.Timeout):
            e2e.wait_until(lambda: not e2e.pid_alive(web), 3 * RELEASE_DELAY_MS / 1000,
                           "the web process to end (it must not)")
        panel.click(item, "Open cockpit")
        e2e.wait_until(lambda: self.xvfb.is_viewable(window), 20, "the window to show")
        self.assertEqual(engine_processes(app, "WebKitWebProcess"), [web])
        e2e.wait_until(lambda: self.shows(window, COCKPIT_BACKGROUND, 0.5), 30,
                       "the cockpit, still running, drawn", interval=0.5)
        self.assertNotIn("GET / ", home.log_text()[len(before):], "the page was not loaded again")
        self.assertEqual(app.quit(), 0)

    def test_a_web_process_crash_while_shown_is_not_taken_for_a_release(self):
        app, panel, item, home, window, web = self.start_on_cockpit(RELEASE_DELAY_MS)
        before = home.log_text()

        # SIGKILL: the one signal a sandboxed web process (its namespace's first process) cannot
        # refuse from outside, and as sudden as any crash.
        os.kill(web, signal.SIGKILL)
        e2e.wait_until(lambda: not e2e.pid_alive(web), 30, "the web process to end")
        # The existing handling of a crash stands: while shown, the window keeps what the page
        # drew last and nothing starts; "Open cockpit" after a hide loads the cockpit again
        # (the engine reloads a page it lost once it is shown, or the tray's switch to the
        # cockpit signs in anew). Nothing is released, and nothing is reported.
        def page_loaded_again():
            return "GET / 200" in home.log_text()[len(before):]
        with self.assertRaises(e2e.Timeout):
            e2e.wait_until(lambda: engine_processes(app, "WebKitWebProcess") or
                           page_loaded_again(), 3 * RELEASE_DELAY_MS / 1000,
                           "a web process while shown (none must start)")
        self.hide(window)
        with self.assertRaises(e2e.Timeout):
            e2e.wait_until(lambda: engine_processes(app, "WebKitWebProcess"),
                           3 * RELEASE_DELAY_MS / 1000, "a web process while hidden (none must start)")
        panel.click(item, "Open cockpit")
        e2e.wait_until(lambda: self.xvfb.is_viewable(window), 20, "the window to show")
        e2e.wait_until(page_loaded_again, AGENT_UP, "the cockpit to load again")
        self.assertTrue(app.alive())
        self.assertEqual(self.notifications.shown(), [])
        self.assertEqual(app.quit(), 0)

    def test_the_ui_process_maps_no_gl_driver_and_the_web_process_keeps_its_own(self):
        app, panel, item, home, window, web = self.start_on_cockpit(RELEASE_DELAY_MS)
        # The window draws the web process's bitmaps: a driver in the UI process would only
        # cost memory, all the more once the page is released and nothing shares its pages.
        self.assertEqual(gl_drivers_mapped(app.pid), set())
        # The web process draws with GL (it draws nothing without it): the UI process's set-up
        # did not take the driver from the processes the engine starts afterwards.
        if os.path.isdir("/usr/lib/x86_64-linux-gnu/dri"):
            self.assertNotEqual(gl_drivers_mapped(web), set())
        # ...with EGL: GDK's GLX set-up, which nothing there uses, is skipped at its start.
        self.assertFalse(any("libGLX_mesa" in path for path in files_mapped(web)))
        self.hide(window)
        e2e.wait_until(lambda: not e2e.pid_alive(web), RELEASE_DELAY_MS / 1000 + 60,
                       "the hidden window's web process to end")
        self.assertEqual(gl_drivers_mapped(app.pid), set(), "nor after the page is released")
        self.assertEqual(app.quit(), 0)

    def test_a_right_click_on_text_with_nothing_selected_opens_no_menu(self):
        home = e2e.AgentHome(self.workdir)
        app = self.start(home)
        window = self.main_window(app)
        self.wait_for_cockpit(home, window)
        root = self.xvfb.x.screen().root

        def popups():  # menus are override-redirect windows of their own
            return [w.id for w in root.query_tree().children
                    if self.xvfb.is_viewable(w) and w.get_attributes().override_redirect]
        self.assertEqual(popups(), [])
        left, top, _, _ = window_region(self.xvfb, window)
        heading = (left + 200, top + 42)  # "Nimbra cockpit", the reference cockpit's heading

        self.xvfb.click(*heading, button=3)
        # Keys typed next reach the page only if no menu took them: select all and copy, and the
        # page's text arrives on the clipboard.
        self.xvfb.key("a", modifiers=["Control_L"])
        self.xvfb.key("c", modifiers=["Control_L"])
        e2e.wait_until(lambda: "Nimbra cockpit" in e2e.clipboard_text(self.xvfb.name), 30,
                       "the page's text on the clipboard, typed after the right click")
        self.assertEqual(popups(), [], "no menu, and no empty popup")

        # Where there is something to copy, the same right click opens the menu.
        self.xvfb.click(*heading, button=3)
        e2e.wait_until(popups, 30, "the menu on selected text")
        self.xvfb.key("Escape")
        self.assertEqual(app.quit(), 0)

    def test_the_window_shows_the_splash_colour_before_the_page_draws(self):
        # An agent runtime that never answers keeps the window on the splash page.
        bundle = e2e.bundle_with_runtime(BUNDLE, os.path.join(self.workdir, "Brisel"),
                                         e2e.SILENT_RUNTIME)
        home = e2e.AgentHome(self.workdir)
        app = self.start(home, bundle)
        # The web process is held before it can draw anything; what the window shows is then
        # the window's own paint.
        [web] = e2e.wait_until(lambda: engine_processes(app, "WebKitWebProcess"), FIRST_PAINT,
                               "the web process", interval=0.01)
        os.kill(web, signal.SIGSTOP)
        self.cleanups.append(lambda: e2e.pid_alive(web) and os.kill(web, signal.SIGCONT))
        window = self.main_window(app)
        e2e.wait_until(lambda: self.shows(window, SPLASH_BACKGROUND, 0.99), FIRST_PAINT,
                       "the window in the splash's colour", interval=0.5)
        shot = self.xvfb.screenshot(os.path.join(self.workdir, "held.png"))
        self.assertEqual(self.xvfb.colour_share(shot, (0xFF, 0xFF, 0xFF),
                                                window_region(self.xvfb, window)), 0.0)
        os.kill(web, signal.SIGCONT)
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
