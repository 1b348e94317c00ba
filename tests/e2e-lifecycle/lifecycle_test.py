"""End to end: the end of the process. The real program under Xvfb with a private session bus and
the reference agent; the test plays the desktop panel over D-Bus (quit and update are clicked in
the tray menu, as a user does) and watches the process table and the install folder from outside.

Updates come from a local HTTPS download site with a private CA; the program under test is then a
build that reads the site's address, CA and key from the environment (update_site_main.cc)."""

import base64
import glob
import json
import os
import shutil
import subprocess
import time
import unittest

import e2e
from app_test_case import AppTestCase
from panel import Panel

BUNDLE = os.environ["BRISEL_BUNDLE"]
UPDATE_SITE_PROGRAM = os.environ["BRISEL_UPDATE_SITE_PROGRAM"]
# A real executable that reports version 0.1.8 (restart_probe.cc): releases carry it.
RESTART_PROBE_PROGRAM = os.environ["BRISEL_RESTART_PROBE_PROGRAM"]
SOURCE = os.environ["BRISEL_SOURCE_DIR"]
# Stands in for the update helper (tests/update/fake_update_helper.cc).
FAKE_UPDATE_HELPER = os.environ["BRISEL_FAKE_UPDATE_HELPER"]
AGENT_UP = 120     # the agent's start and the cockpit switch, on a loaded machine
# The program ends well within a second after "Quit Brisel" (the figure is printed); the bound
# asserted here is generous, so that it holds on a loaded 2-core machine. Under a sanitizer (its options are set by the
# sanitizer test presets) everything runs several times slower and only the order is checked.
SANITIZED = any(name in os.environ for name in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
QUIT_BOUND = 30.0 if SANITIZED else 15.0
# Entries of the package in the unpacking test: enough that unpacking lasts a while.
MANY_FILES = 50000


def needed(program):
    """The libraries `program` names itself (its NEEDED entries)."""
    dynamic = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True).stdout
    return {line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}


def mapped_files(pid):
    """The base names of the files mapped into process `pid`."""
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(line.split(None, 5)[5].strip()) for line in f if len(line.split(None, 5)) == 6}


def helpers_of(pid):
    """The update helpers that process `pid` runs (children of any of its threads), known by the
    sealed memory file each is started from."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        try:
            image = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue
        if parent == pid and image.startswith("/memfd:brisel-update"):
            found.append(int(entry))
    return found


def sha256_of(path):
    import hashlib
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def measured(what, seconds):
    print(f"measured: {what}: {seconds:.3f} s", flush=True)


class DownloadSite:
    """tests/update/https_server.py over HTTPS with a private CA, and a minisign key pair."""

    def __init__(self, root):
        self.root = root
        self.www = os.path.join(root, "www")
        os.makedirs(os.path.join(self.www, "updates"))
        pki = os.path.join(root, "pki")
        os.makedirs(pki)
        subprocess.run(["bash", os.path.join(SOURCE, "tests/update/make_test_pki.sh"), pki], check=True)
        self.ca_file = os.path.join(pki, "ca.pem")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "tests/update/https_server.py"), "--root", self.www,
             "--cert", os.path.join(pki, "server.pem"), "--key", os.path.join(pki, "server.key")],
            stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())
        self.key_dir = os.path.join(root, "keys")
        os.makedirs(self.key_dir, mode=0o700)
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(self.key_dir, "minisign.pub"),
                        "-s", os.path.join(self.key_dir, "minisign.key")],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def env(self):
        with open(os.path.join(self.key_dir, "minisign.pub"), "rb") as f:
            key = base64.b64encode(f.read()).decode()
        return {"BRISEL_E2E_ENDPOINT": self.url("/updates/latest.json"),
                "BRISEL_E2E_CA_FILE": self.ca_file, "BRISEL_E2E_PUBLIC_KEY": key}

    def routes(self, routes):
        with open(os.path.join(self.www, "routes.json"), "w") as f:
            json.dump(routes, f)

    def requests(self):
        return e2e.file_lines(os.path.join(self.www, "requests.log"))

    def release(self, bundle, version):
        """Publishes `bundle` (an install tree) as `version` with tools/release.sh."""
        subprocess.run(["bash", os.path.join(SOURCE, "tools/release.sh"), "--bundle", bundle,
                        "--version", version, "--base-url", self.url("/updates"),
                        "--out", os.path.join(self.www, "updates")],
                       env=dict(os.environ, BRISEL_RELEASE_KEY_DIR=self.key_dir),
                       stdout=subprocess.DEVNULL, check=True)

    def close(self):
        self.process.kill()
        self.process.wait()


class LifecycleEndToEnd(AppTestCase):
    def setUp(self):
        super().setUp()
        self.panel = Panel()
        self.cleanups.append(self.panel.close)

    # ---- helpers ------------------------------------------------------------------------

    def site(self):
        site = DownloadSite(os.path.join(self.workdir, "site"))
        self.cleanups.append(site.close)
        return site

    def update_site_bundle(self):
        """A copy of the install tree whose executable is the build that uses the test's site."""
        bundle = e2e.copy_bundle(BUNDLE, os.path.join(self.workdir, "Brisel"))
        os.remove(os.path.join(bundle, "brisel"))
        shutil.copy2(UPDATE_SITE_PROGRAM, os.path.join(bundle, "brisel"))
        return bundle

    def start(self, home, bundle=None, env=None):
        app = super().start(home, bundle, env)
        item = self.panel.wait_for_item(60)
        self.assertTrue(item, f"the program registers its tray icon: {app.output()}")
        return app, item

    def wait_for_daemon(self, app, home):
        daemons = e2e.eventually(lambda: e2e.daemons_of(home, started_by=app.pid), AGENT_UP)
        self.assertEqual(len(daemons), 1, f"one daemon started by the program: {daemons}")
        return daemons[0]

    def quit_and_measure(self, app, item, what):
        """Clicks "Quit Brisel" and returns the seconds until the process has ended."""
        start = time.monotonic()
        self.panel.click(item, "Quit Brisel")
        try:
            code = app.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail(f"the program did not end after Quit ({what})")
        elapsed = time.monotonic() - start
        measured(f"quit to process end, {what}", elapsed)
        self.assertEqual(code, 0, app.output())
        self.assertLess(elapsed, QUIT_BOUND, f"the program ends promptly after Quit ({what})")
        return elapsed

    def leftovers_beside(self, bundle):
        """Staging folders and download files beside the install tree."""
        return glob.glob(os.path.join(os.path.dirname(bundle), "." + os.path.basename(bundle) + ".*"))

    # ---- tests --------------------------------------------------------------------------

    def test_quit_while_the_pill_loop_waits(self):
        home = e2e.AgentHome(self.workdir)
        app, item = self.start(home)
        daemon = self.wait_for_daemon(app, home)
        # The first pill is shown: the pill thread now waits 30 s for the next poll.
        self.assertTrue(e2e.eventually(lambda: self.panel.tooltip(item).startswith(("Brisel\n●", "Brisel\n○")), AGENT_UP),
                        f"the pill is shown: {self.panel.tooltip(item)!r}")
        self.quit_and_measure(app, item, "pill thread waiting")
        self.assertFalse(e2e.pid_alive(daemon), "the daemon is gone when the program has ended")

    def test_quit_while_a_check_transfer_is_in_flight(self):
        site = self.site()
        # The manifest's server sends its head and 10 bytes, then nothing for a minute.
        site.routes({"/updates/latest.json": {"stall": 60}})
        bundle = self.update_site_bundle()
        home = e2e.AgentHome(self.workdir)
        app, item = self.start(home, bundle, site.env())
        daemon = self.wait_for_daemon(app, home)
        self.assertTrue(e2e.eventually(lambda: "/updates/latest.json" in site.requests(), 60), "the check's request")
        self.quit_and_measure(app, item, "check transfer in flight")
        self.assertFalse(e2e.pid_alive(daemon), "the daemon is gone when the program has ended")

    def test_quit_while_an_install_extracts(self):
        site = self.site()
        package = os.path.join(self.workdir, "package", "Brisel")
        os.makedirs(os.path.join(package, "many"))
        shutil.copy2(RESTART_PROBE_PROGRAM, os.path.join(package, "brisel"))
        for i in range(MANY_FILES):
            open(os.path.join(package, "many", str(i)), "w").close()
        site.release(package, "0.1.8")
        shutil.rmtree(os.path.dirname(package))

        bundle = self.update_site_bundle()
        with open(os.path.join(bundle, "brisel"), "rb") as f:
            installed = f.read()
        home = e2e.AgentHome(self.workdir)
        app, item = self.start(home, bundle, site.env())
        daemon = self.wait_for_daemon(app, home)
        offer = "Install update 0.1.8 and restart"
        self.assertTrue(e2e.eventually(lambda: (self.panel.entry(item, offer)[1] or {}).get("enabled"), 60),
                        "the offer in the menu")
        self.panel.click(item, offer)
        staging = os.path.join(self.workdir, ".Brisel.staging-")
        self.assertTrue(e2e.wait_until(lambda: glob.glob(staging + "*"), 120, "the unpacking", interval=0.005))
        self.quit_and_measure(app, item, "install unpacking")
        self.assertFalse(e2e.pid_alive(daemon), "the daemon is gone when the program has ended")
        # The stop killed the install's helper; the sweep that follows it may outlast the
        # program's end by a little (it is a process of its own), but leaves nothing.
        e2e.eventually(lambda: not self.leftovers_beside(bundle), 60)
        self.assertEqual(self.leftovers_beside(bundle), [], "no staging folder or download is left")
        with open(os.path.join(bundle, "brisel"), "rb") as f:
            self.assertEqual(f.read(), installed, "nothing was installed")

    def test_a_restart_after_an_install_stops_the_old_daemon_first(self):
        site = self.site()
        report = os.path.join(self.workdir, "new-version.txt")
        # The new version: its executable (restart_probe.cc) first records which processes started
        # by this process id as their parent still live (the old daemon must not be among them),
        # then starts the program.
        new = e2e.copy_bundle(BUNDLE, os.path.join(self.workdir, "new", "Brisel"))
        os.remove(os.path.join(new, "node"))
        with open(os.path.join(new, "node"), "w") as f:
            f.write('#!/bin/sh\nexec /usr/bin/node "$@"\n')  # not the whole runtime in the package
        os.chmod(os.path.join(new, "node"), 0o755)
        os.remove(os.path.join(new, "brisel"))
        shutil.copy2(UPDATE_SITE_PROGRAM, os.path.join(new, "brisel-real"))
        shutil.copy2(RESTART_PROBE_PROGRAM, os.path.join(new, "brisel"))
        site.release(new, "0.1.8")
        shutil.rmtree(os.path.dirname(new))

        bundle = self.update_site_bundle()
        home = e2e.AgentHome(self.workdir)
        app, item = self.start(home, bundle, dict(site.env(), BRISEL_E2E_RESTART_REPORT=report))
        old_daemon = self.wait_for_daemon(app, home)
        offer = "Install update 0.1.8 and restart"
        self.assertTrue(e2e.eventually(lambda: (self.panel.entry(item, offer)[1] or {}).get("enabled"), 60),
                        "the offer in the menu")
        self.panel.click(item, offer)

        def complete_report():
            # Complete once its last line, "started", is written (the file exists from the
            # moment the new version opens it).
            lines = e2e.file_lines(report)
            return lines if any(line.startswith("started ") for line in lines) else None
        lines = e2e.wait_until(complete_report, 120, "the new version to start")
        self.assertEqual(lines[-1], f"started {app.pid}", "the new version runs in the same process")
        self.assertNotIn(f"alive {old_daemon}", lines, "the old daemon was gone before the new version started")
        self.assertFalse(e2e.pid_alive(old_daemon))
        self.assertTrue(app.alive(), app.output())
        # The new version starts its own daemon, on the port the old one has freed.
        new_daemon = e2e.eventually(lambda: [p for p in e2e.daemons_of(home, started_by=app.pid) if p != old_daemon], AGENT_UP)
        self.assertTrue(new_daemon, "the new version starts the agent again")
        self.assertTrue(os.path.exists(os.path.join(bundle, "brisel-real")), "the new tree is installed")
        self.assertEqual(self.leftovers_beside(bundle), [])
        self.assertEqual(app.quit(), 0)
        e2e.wait_until(lambda: not e2e.pid_alive(new_daemon[0]), 10, "the new daemon to be stopped")

    def test_the_program_maps_no_library_of_the_update_helper(self):
        """The network stack, the archive reader and the signature library are the helper's: the
        program neither names them nor maps them, before or after a check that offered an update."""
        update_only = e2e.shared_libraries(os.path.join(BUNDLE, "brisel-update")) - e2e.shared_libraries(os.path.join(BUNDLE, "brisel"))
        for name in ("libcurl", "libarchive", "libsodium"):
            self.assertTrue(any(lib.startswith(name + ".") for lib in update_only), f"{name} is the helper's alone: {sorted(update_only)}")
            self.assertFalse(any(lib.startswith(name + ".") for lib in needed(os.path.join(BUNDLE, "brisel"))), f"brisel does not name {name}")
        site = self.site()
        package = os.path.join(self.workdir, "package", "Brisel")
        os.makedirs(package)
        shutil.copy2(RESTART_PROBE_PROGRAM, os.path.join(package, "brisel"))
        site.release(package, "0.1.8")
        shutil.rmtree(os.path.dirname(package))
        bundle = self.update_site_bundle()
        home = e2e.AgentHome(self.workdir)
        app, item = self.start(home, bundle, site.env())
        self.wait_for_daemon(app, home)
        self.assertEqual(mapped_files(app.pid) & update_only, set(), "nothing of the helper's libraries at start")
        offer = "Install update 0.1.8 and restart"
        self.assertTrue(e2e.eventually(lambda: (self.panel.entry(item, offer)[1] or {}).get("enabled"), 60),
                        "the offer in the menu (the helper's check)")
        mapped = mapped_files(app.pid)
        self.assertTrue(any(m.startswith("libwebkit2gtk-4.1.") for m in mapped), "the maps are read (the engine is in them)")
        self.assertEqual(mapped & update_only, set(), "nothing of the helper's libraries after a check")
        # An install that the download site fails: the helper asks for the package, the install
        # ends without effect, and still nothing of its libraries is here.
        package_path = "/updates/brisel-0.1.8-linux-x86_64.tar.gz"
        site.routes({package_path: {"status": 500}})
        self.panel.click(item, offer)
        self.assertTrue(e2e.eventually(lambda: package_path in site.requests(), 60), "the install's download")
        self.assertTrue(e2e.eventually(lambda: not helpers_of(app.pid), 60), "the install's helper has ended")
        self.assertEqual(mapped_files(app.pid) & update_only, set(), "nothing of the helper's libraries after an install")
        self.assertTrue((self.panel.entry(item, offer)[1] or {}).get("enabled"), "the offer stays")
        self.assertEqual(app.quit(), 0)

    def helper_stand_in(self, bundle, mode, started):
        """Puts the stand-in helper in `bundle` and returns the environment that makes it run."""
        helper = os.path.join(bundle, "brisel-update")
        os.remove(helper)
        shutil.copy2(FAKE_UPDATE_HELPER, helper)
        return {"BRISEL_FAKE_HELPER": mode, "BRISEL_FAKE_HELPER_STARTED": started,
                "BRISEL_E2E_HELPER_DIGEST": sha256_of(helper), "BRISEL_E2E_CHECK_BOUND": "20"}

    def test_a_hanging_helper_leaves_the_check_failed_and_the_program_responsive(self):
        site = self.site()
        bundle = self.update_site_bundle()
        started = os.path.join(self.workdir, "helper-started")
        env = dict(site.env(), **self.helper_stand_in(bundle, "hang", started))
        home = e2e.AgentHome(self.workdir)
        app, item = self.start(home, bundle, env)
        self.wait_for_daemon(app, home)
        lines = e2e.wait_until(lambda: e2e.file_lines(started), 60, "the helper to run")
        helper = int(lines[0])
        # While it hangs, the menu answers and says the check is under way; the pill goes on.
        self.assertEqual(helpers_of(app.pid), [helper], "the helper runs from its sealed copy")
        self.assertTrue(self.panel.entry(item, "Checking for updates")[1], "the menu answers while the helper hangs")
        self.assertTrue(e2e.eventually(lambda: self.panel.tooltip(item).startswith(("Brisel\n●", "Brisel\n○")), AGENT_UP),
                        f"the pill is shown: {self.panel.tooltip(item)!r}")
        # Its bound ends it: the item says so, and the helper is gone.
        self.assertTrue(e2e.eventually(lambda: self.panel.entry(item, "Update check failed")[1], 120),
                        "the item reads \"Update check failed\"")
        self.assertTrue(e2e.eventually(lambda: not e2e.pid_alive(helper), 30), "the hanging helper was ended")
        self.quit_and_measure(app, item, "after a hanging helper")

    def test_a_replaced_helper_never_runs(self):
        site = self.site()
        bundle = self.update_site_bundle()
        started = os.path.join(self.workdir, "helper-started")
        env = dict(site.env(), **self.helper_stand_in(bundle, "offer", started))
        del env["BRISEL_E2E_HELPER_DIGEST"]  # the program's own: the helper of this build
        home = e2e.AgentHome(self.workdir)
        app, item = self.start(home, bundle, env)
        self.wait_for_daemon(app, home)
        self.assertTrue(e2e.eventually(lambda: self.panel.entry(item, "Update check failed")[1], 60),
                        "the item reads \"Update check failed\"")
        self.assertEqual(e2e.file_lines(started), [], "the replaced helper never ran")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
