"""End to end: the picture of the splash page that a start draws before the web engine has
started: the one kept by an earlier start, or on a first start the one made with the program.
The real brisel binary under Xvfb with a private session bus and a private cache folder,
observed from outside (the cache folder, the process table, screenshots)."""

import glob
import os
import re
import signal
import stat
import subprocess
import unittest

import e2e
from app_test_case import FIRST_PAINT, AppTestCase

BUNDLE = os.environ["BRISEL_BUNDLE"]
AGENT_UP = 90  # the cockpit switch waits up to 63 s for the agent
SPLASH_BACKGROUND = (0x15, 0x19, 0x1C)
SPLASH_TEXT = (0xC9, 0xD1, 0xD9)
COCKPIT_BACKGROUND = (0x0B, 0x0F, 0x14)
KEPT_NAME = re.compile(r"^start-page-[0-9a-f]{64}@\d+\.png$")
TEXT_SHARE = 0.0005  # the splash's heading and lines: about 0.14 % of the window's pixels


def share_in_picture(path, colour):
    """The share of `colour` in the picture at `path`; 0 while it is no readable picture."""
    try:
        return e2e.colour_share(path, colour)
    except (OSError, subprocess.CalledProcessError):
        return 0.0


def web_processes(app):
    return [pid for pid in e2e.descendants(app.pid)
            if e2e.pid_alive(pid) and e2e.command_name(pid).startswith("WebKitWebProc")]


class StartPictureEndToEnd(AppTestCase):
    def pictures(self):
        """The kept pictures: whole ones only, not the temporary file one is written to before it
        is renamed into place (a test that took that name would wait for a file nobody writes)."""
        found = glob.glob(os.path.join(self.workdir, "cache", "*", "start-page*"))
        return sorted(path for path in found if KEPT_NAME.match(os.path.basename(path)))

    def window_region(self, window):
        geometry = window.get_geometry()
        origin = window.translate_coords(self.xvfb.x.screen().root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)

    def start_held(self, home, bundle):
        """The program with its web process stopped as soon as it exists, before it can draw:
        (program, window, web process). The process goes on at the end of the test."""
        app = self.start(home, bundle)
        [web] = e2e.wait_until(lambda: web_processes(app), FIRST_PAINT, "the web process",
                               interval=0.01)
        os.kill(web, signal.SIGSTOP)
        self.cleanups.append(lambda: e2e.pid_alive(web) and os.kill(web, signal.SIGCONT))
        return app, self.main_window(app), web

    def text_share(self, window):
        shot = self.xvfb.screenshot(os.path.join(self.workdir, "shot.png"))
        return self.xvfb.colour_share(shot, SPLASH_TEXT, self.window_region(window))

    def silent(self):
        """A bundle whose agent never answers, and its home: the window stays on the splash."""
        bundle = e2e.bundle_with_runtime(BUNDLE, os.path.join(self.workdir, "Brisel"),
                                         e2e.SILENT_RUNTIME)
        return bundle, e2e.AgentHome(self.workdir)

    def test_a_later_start_draws_the_kept_splash_while_the_engine_is_still_starting(self):
        bundle, home = self.silent()
        app = self.start(home, bundle)
        [picture] = e2e.wait_until(self.pictures, FIRST_PAINT, "the splash's picture to be kept")
        self.assertEqual(stat.S_IMODE(os.stat(picture).st_mode), 0o600)
        e2e.wait_until(lambda: share_in_picture(picture, SPLASH_TEXT) > TEXT_SHARE, 10,
                       "the picture to be written whole")
        self.assertGreater(e2e.colour_share(picture, SPLASH_BACKGROUND), 0.9)
        self.assertEqual(app.quit(), 0)

        # Next start: the splash's text is on screen while no web process has drawn anything.
        app, window, web = self.start_held(home, bundle)
        e2e.wait_until(lambda: self.text_share(window) > TEXT_SHARE, FIRST_PAINT,
                       "the splash's text from the kept picture", interval=0.5)
        os.kill(web, signal.SIGCONT)
        self.assertEqual(app.quit(), 0)

    def test_a_first_start_draws_the_programs_own_picture_and_keeps_one_of_its_own(self):
        bundle, home = self.silent()
        self.assertEqual(self.pictures(), [])
        app, window, web = self.start_held(home, bundle)
        e2e.wait_until(lambda: self.text_share(window) > TEXT_SHARE, FIRST_PAINT,
                       "the splash's text from the program's own picture", interval=0.5)
        os.kill(web, signal.SIGCONT)
        # This screen's picture is still taken, for the starts that follow.
        [picture] = e2e.wait_until(self.pictures, FIRST_PAINT, "the splash's picture to be kept")
        e2e.wait_until(lambda: share_in_picture(picture, SPLASH_TEXT) > TEXT_SHARE, 10,
                       "the picture to be written whole")
        self.assertEqual(app.quit(), 0)

    def test_a_damaged_picture_is_ignored_and_replaced(self):
        bundle, home = self.silent()
        app = self.start(home, bundle)
        [picture] = e2e.wait_until(self.pictures, FIRST_PAINT, "the splash's picture to be kept")
        self.assertEqual(app.quit(), 0)
        for damage in (b"", b"\x89PNG\r\n\x1a\n" + b"\0" * 64, os.urandom(4096)):
            with open(picture, "wb") as f:
                f.write(damage)
            app, window, web = self.start_held(home, bundle)
            # The program's own picture in its place (no drawing of the damaged bytes) until the
            # page draws.
            e2e.wait_until(lambda: self.text_share(window) > TEXT_SHARE and
                           self.xvfb.colour_share(os.path.join(self.workdir, "shot.png"),
                                                  SPLASH_BACKGROUND,
                                                  self.window_region(window)) >= 0.98,
                           FIRST_PAINT,
                           f"the program's picture in place of the damaged one {damage[:12]!r}",
                           interval=0.5)
            self.assertTrue(app.alive())
            os.kill(web, signal.SIGCONT)
            e2e.wait_until(lambda: share_in_picture(picture, SPLASH_TEXT) > TEXT_SHARE, FIRST_PAINT,
                           "a new picture in place of the damaged one")
            self.assertEqual(app.quit(), 0)

    def test_the_cockpit_is_never_pictured(self):
        home = e2e.AgentHome(self.workdir)
        app = self.start(home)
        window = self.main_window(app)
        e2e.wait_until(lambda: "GET / 200" in home.log_text(), AGENT_UP, "the cockpit page to load")
        e2e.wait_until(lambda: self.xvfb.colour_share(
            self.xvfb.screenshot(os.path.join(self.workdir, "shot.png")), COCKPIT_BACKGROUND,
            self.window_region(window)) > 0.5, FIRST_PAINT, "the cockpit drawn", interval=0.5)
        self.assertEqual(app.quit(), 0)
        # Every picture file, whole or not (the program has ended: no write is under way).
        for picture in glob.glob(os.path.join(self.workdir, "cache", "*", "start-page*")):
            self.assertRegex(os.path.basename(picture), KEPT_NAME)
            self.assertEqual(e2e.colour_share(picture, COCKPIT_BACKGROUND), 0.0, picture)


if __name__ == "__main__":
    unittest.main()
