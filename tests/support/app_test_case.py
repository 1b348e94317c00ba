"""The base of the end-to-end test classes that start the real program: a private X server and a
temporary folder per test, the program started on an agent home and killed at the end, and the
wait for its window."""

import os
import unittest

import e2e

FIRST_PAINT = 60  # seconds; WebKit's first paint on a cold machine takes several


class AppTestCase(unittest.TestCase):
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
