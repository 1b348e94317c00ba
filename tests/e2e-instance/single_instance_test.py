"""One copy per session, and the window's identity towards the desktop, seen from outside.

The real program runs under Xvfb with a private session bus and the reference agent; the test
plays the desktop panel (tests/support/panel.py) and reads the window's X11 properties.

  test_second_launch
                  a second copy hands over to the first: it exits 0 within seconds, starts no
                  agent and no tray item, and the first copy's hidden window comes back focused
  test_options_leave_running_copy
                  --help, --version and an unknown option each end at once with their output and
                  status, and leave the running copy alone: its hidden window stays hidden, no
                  second process remains, no tray item or agent is added
  test_window_identity
                  WM_CLASS matches the launcher entry's StartupWMClass; _NET_WM_ICON carries the
                  application icon at several sizes
"""

import contextlib
import os
import subprocess
import time
import unittest

import e2e
from app_test_case import EndToEndTestCase
from panel import Panel, has_owner

APP_ID = "com.brisel.desktop"
BUNDLE = os.environ["BRISEL_BUNDLE"]
EXECUTABLE = os.path.join(BUNDLE, "brisel")


def describe(pids):
    """Process ids with their command lines, for messages."""
    return "; ".join(f"{pid}: " + (" ".join(e2e.command_line(pid)) or "gone") for pid in pids)


def net_wm_icon_images(xvfb, window):
    """{size: [ARGB pixels]} from _NET_WM_ICON (width, height, then width * height pixels)."""
    prop = window.get_full_property(xvfb.x.intern_atom("_NET_WM_ICON"), 0)
    images, values, at = {}, list(prop.value) if prop else [], 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        images[(width, height)] = values[at + 2:at + 2 + width * height]
        at += 2 + width * height
    return images


def brisel_processes(home):
    """The running copies of this install tree's executable on this test's agent home."""
    return e2e.processes_on_home(EXECUTABLE, home)


class SingleInstanceEndToEnd(EndToEndTestCase):
    @contextlib.contextmanager
    def first_copy(self):
        """A session (display, private bus, agent home, played panel) with the first copy running
        and its window shown; the copy is quit, and must end cleanly, when the block ends."""
        check = self.check
        with e2e.session() as (workdir, xvfb):
            for name in ("first", "second"):
                os.makedirs(os.path.join(workdir, name))
            panel = Panel()
            home = e2e.AgentHome(workdir)
            first = e2e.Brisel(EXECUTABLE, xvfb, home, os.path.join(workdir, "first"))
            try:
                check(panel.wait_for_item(60) is not None, "the first copy registers its tray item")
                window = e2e.eventually(lambda: xvfb.viewable_window("Brisel"), 60)
                check(window is not None, "the first copy shows its window")
                yield workdir, xvfb, home, panel, first, window
            finally:
                status = first.quit()
                check(status == 0, f"the first copy quits cleanly (status {status})")
                check(e2e.eventually(lambda: not has_owner(panel.bus, APP_ID), 10),
                      f"{APP_ID} is free again once the first copy has ended")
                panel.close()

    def test_second_launch(self):
        check = self.check
        with self.first_copy() as (workdir, xvfb, home, panel, first, window):
            check(e2e.eventually(lambda: e2e.http_ok(home.port), 60), "the first copy's agent answers")
            check(has_owner(panel.bus, APP_ID), f"the first copy owns {APP_ID} on the session bus")
            agents = e2e.daemons_of(home)
            check(agents != [], f"the first copy's agent runs ({describe(agents)})")
            log_before = home.log_text()

            xvfb.request_close(window)
            check(e2e.eventually(lambda: not xvfb.is_viewable(window), 30), "closing hides the window")

            started = time.monotonic()
            second = e2e.Brisel(EXECUTABLE, xvfb, home, os.path.join(workdir, "second"))
            status = None
            try:
                status = second.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                second.kill()
            elapsed = time.monotonic() - started
            check(status == 0, f"the second copy exits with status 0 (status {status}, {elapsed:.1f} s)")
            check(elapsed < 10, f"the second copy ends within seconds ({elapsed:.1f} s)")

            check(e2e.eventually(lambda: xvfb.is_viewable(window), 30), "the first copy's window is shown again")
            focused = e2e.eventually(lambda: xvfb.x.get_input_focus().focus == window, 30)
            check(focused, "the first copy's window has the input focus")

            # Nothing new: no agent, no spawn in the agent's log, no second tray item.
            check(e2e.daemons_of(home) == agents,
                  f"the agent processes are the same as before the second launch ({describe(e2e.daemons_of(home))})")
            # A start of the agent would have begun its log afresh.
            check(home.log_text().startswith(log_before), "the agent's log goes on from where it was")
            e2e.eventually(lambda: len(panel.registrations) > 1, 3)
            check(len(panel.registrations) == 1, f"one tray item is registered ({len(panel.registrations)} registrations)")
            check(first.alive(), "the first copy still runs")

    def test_options_leave_running_copy(self):
        check = self.check
        with self.first_copy() as (workdir, xvfb, home, panel, first, window):
            check(e2e.eventually(lambda: e2e.http_ok(home.port), 60), "the first copy's agent answers")
            agents = e2e.daemons_of(home)
            xvfb.request_close(window)
            check(e2e.eventually(lambda: not xvfb.is_viewable(window), 30), "closing hides the window")

            env = dict(os.environ, DISPLAY=xvfb.name, BRISEL_HOME=home.path, NO_AT_BRIDGE="1")
            env.pop("NIMBRA_HOME", None)
            # (arguments, status, what standard output starts with, what standard error holds)
            cases = [
                (["--help"], 0, "Usage: ", ""),
                (["--version"], 0, "Brisel 0.1.7\n", ""),
                (["--no-such-option"], 2, "", "unknown option: --no-such-option\nUsage: "),
            ]
            for args, expected_status, stdout_start, stderr_part in cases:
                what = " ".join(args)
                try:
                    done = subprocess.run([EXECUTABLE] + args, env=env, cwd=workdir, capture_output=True,
                                          text=True, timeout=20)
                except subprocess.TimeoutExpired:
                    check(False, f"{what} ends by itself within 20 s")
                    continue
                check(done.returncode == expected_status, f"{what} exits with {expected_status} (status {done.returncode})")
                check(done.stdout.startswith(stdout_start) and (stdout_start or done.stdout == ""),
                      f"{what} writes {stdout_start!r} on standard output (wrote {done.stdout!r})")
                check(stderr_part in done.stderr if stderr_part else done.stderr == "",
                      f"{what} writes {stderr_part!r} on standard error (wrote {done.stderr!r})")
                if args == ["--version"]:
                    check(done.stdout == "Brisel 0.1.7\n", f"--version prints one line ({done.stdout!r})")
                else:
                    check("--version" in (done.stdout + done.stderr), f"{what}: the usage names the options")
                check(brisel_processes(home) == [first.pid],
                      f"after {what} only the first copy runs ({describe(brisel_processes(home))})")
                # A raise would show the window within a second or two (second_launch): give it ample
                # time to happen, then check that it did not.
                check(e2e.eventually(lambda: xvfb.is_viewable(window), 5) is not True,
                      f"after {what} the first copy's window stays hidden")
            check(e2e.daemons_of(home) == agents, f"the agent processes are unchanged ({describe(e2e.daemons_of(home))})")
            check(len(panel.registrations) == 1, f"one tray item is registered ({len(panel.registrations)})")
            check(first.alive(), "the first copy still runs")

    def test_window_identity(self):
        check = self.check
        with self.first_copy() as (_workdir, xvfb, _home, _panel, _first, window):
            entry = os.path.join(BUNDLE, "resources", "desktop", APP_ID + ".desktop")
            wm_class = window.get_wm_class()
            startup_class = e2e.desktop_entry_value(entry, "StartupWMClass")
            check(wm_class is not None and wm_class[1] == startup_class == APP_ID,
                  f"WM_CLASS {wm_class} matches StartupWMClass {startup_class}")
            images = net_wm_icon_images(xvfb, window)
            sizes = sorted(w for (w, h) in images if w == h)
            check({16, 22, 24, 32, 48, 64, 128} <= set(sizes), f"_NET_WM_ICON sizes {sizes}")
            icon = images.get((32, 32), [])
            # ARGB in one 32-bit value: the accent colour #38bdf8, opaque, in the middle.
            check(len(icon) == 1024 and icon[16 * 32 + 16] & 0xFFFFFFFF == 0xFF38BDF8,
                  "the 32-pixel window icon shows the artwork's accent dot in its middle")


if __name__ == "__main__":
    unittest.main()
