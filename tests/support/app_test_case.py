"""The bases of the end-to-end test classes. EndToEndTestCase gives every test soft checks: a
scenario is a long sequence of steps, and one that fails is reported while the scenario goes on.
AppTestCase adds what a test that starts the real program needs: a private X server and a
temporary folder per test, the program started on an agent home and killed at the end, and the
wait for its window."""

import os
import unittest

import e2e

FIRST_PAINT = 60  # seconds; WebKit's first paint on a cold machine takes several


class EndToEndTestCase(unittest.TestCase):
    def check(self, condition, what):
        """A soft check: printed as it is made; a failed one fails the test as a subtest named
        `what`, and the test goes on. Returns whether it held, for steps that depend on it."""
        held = bool(condition)
        print(("ok:   " if held else "FAIL: ") + what, flush=True)
        with self.subTest(what):
            self.assertTrue(held, what)
        return held


class AppTestCase(EndToEndTestCase):
    """Each test gets `workdir`, `xvfb` and `cleanups` (run last first, before the server goes)."""

    def setUp(self):
        self._session = e2e.session()
        self.workdir, self.xvfb = self._session.__enter__()
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        self._session.__exit__(None, None, None)

    def start(self, home, bundle=None, env=None):
        """The program of `bundle` (the tree under test by default) on `home`, killed at the end."""
        bundle = bundle or os.environ["BRISEL_BUNDLE"]
        app = e2e.Brisel(os.path.join(bundle, "brisel"), self.xvfb, home, self.workdir, env)
        self.cleanups.append(app.kill)
        return app

    def main_window(self, app):
        """The program's window once shown; fails the test at once if the program ends first."""
        return e2e.wait_until(lambda: self.xvfb.viewable_window("Brisel") or
                              (not app.alive() and self.fail(f"brisel ended: {app.output()}")),
                              FIRST_PAINT, "the window \"Brisel\" to be shown")
