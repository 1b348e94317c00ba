"""The Debian package and the launcher entry of an archive install, checked with the desktop's
and Debian's own tools.

  test_deb       builds the package from the build's install tree (as the target "deb" does),
                 checks its metadata and contents with dpkg-deb, lintian, desktop-file-validate
                 and appstreamcli, then unpacks it into a temporary root (dpkg-deb -x; nothing is
                 installed into this system) and runs the unpacked program end to end: it starts,
                 shows its window, starts the agent and quits cleanly. Prints the sizes.
  test_desktop_entry
                 desktop-entry.sh of a copy of the install tree (at a path with a space and a
                 quote) into a temporary XDG_DATA_HOME: the entry validates and runs that tree;
                 a second install changes nothing; uninstall removes exactly what it added.
"""

import os
import re
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest

import e2e
from app_test_case import EndToEndTestCase

APP_ID = os.environ["BRISEL_APP_ID"]
PACKAGE = os.environ["BRISEL_PACKAGE_NAME"]
VERSION = os.environ["BRISEL_VERSION"]
BUNDLE = os.environ["BRISEL_BUNDLE"]
DATA = os.environ["BRISEL_PACKAGING_DATA"]
MAKE_DEB = os.environ["BRISEL_MAKE_DEB"]
THEME_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


def run(*argv, **kwargs):
    return subprocess.run(list(argv), capture_output=True, text=True, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", header[16:24])


def tree_size_kib(path):
    total = 0
    for folder, _dirs, files in os.walk(path):
        for name in files:
            total += os.lstat(os.path.join(folder, name)).st_size
    return total // 1024


class PackageTest(EndToEndTestCase):
    def make_deb(self, out):
        made = run("bash", MAKE_DEB, "--bundle", BUNDLE, "--data", DATA, "--out", out, "--package", PACKAGE,
                   "--version", VERSION, "--app-id", APP_ID)
        self.check(made.returncode == 0, "make-deb.sh builds the package" + (": " + made.stderr if made.returncode else ""))
        return made.stdout.strip().splitlines()[-1] if made.returncode == 0 else None

    def check_metadata(self, deb):
        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends", "Installed-Size", "Maintainer", "Description"):
            fields[name] = run("dpkg-deb", "--field", deb, name).stdout.strip()
        self.check(fields["Package"] == PACKAGE and fields["Version"] == VERSION,
                   f"package {fields['Package']} {fields['Version']}")
        depends = [d.strip() for d in fields["Depends"].split(",")]
        self.check("nodejs (>= 18)" in depends, "depends on nodejs (>= 18)")
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libglib2.0-0", "libpng16-16"):
            self.check(any(d.split()[0] == library for d in depends), f"depends on {library} (computed)")
        self.check(fields["Installed-Size"].isdigit(), f"Installed-Size {fields['Installed-Size']} KiB")
        return fields

    def check_contents(self, deb):
        listing = run("dpkg-deb", "--contents", deb).stdout.splitlines()
        # "perms owner size date time ./path[ -> target]"
        entries = {}
        for line in listing:
            parts = line.split(None, 5)
            if len(parts) == 6:
                path, _, target = parts[5].partition(" -> ")
                entries[path.rstrip("/")] = (parts[0], parts[1], target)
        expected = {
            "./opt/brisel/brisel": "-rwxr-xr-x",
            "./opt/brisel/brisel-update": "-rwxr-xr-x",
            "./opt/brisel/resources/nimbrad/nimbrad.mjs": "-rwxr-xr-x",
            f"./usr/share/applications/{APP_ID}.desktop": "-rw-r--r--",
            f"./usr/share/metainfo/{APP_ID}.metainfo.xml": "-rw-r--r--",
            f"./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg": "-rw-r--r--",
            f"./usr/share/doc/{PACKAGE}/copyright": "-rw-r--r--",
        }
        for size in THEME_SIZES:
            expected[f"./usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"] = "-rw-r--r--"
        for path, mode in expected.items():
            got = entries.get(path)
            self.check(got is not None and got[0] == mode and got[1] == "root/root", f"{path} {mode} root/root ({got})")
        for link, target in (("./opt/brisel/node", "/usr/bin/node"), ("./usr/bin/brisel", "/opt/brisel/brisel")):
            got = entries.get(link)
            self.check(got is not None and got[0].startswith("l") and got[2] == target, f"{link} -> {target} ({got})")
        # Only the desktop's files and the tree: nothing the user command needs goes into /opt.
        self.check(not any(p.startswith("./opt/brisel/desktop-entry") for p in entries), "no user-install command in /opt")

    def check_linters(self, deb, root):
        lintian = run("lintian", "--fail-on", "error,warning", "--display-info", deb)
        print("lintian said:\n" + (lintian.stdout + lintian.stderr).strip(), flush=True)
        self.check(lintian.returncode == 0, "lintian passes (no error, no warning)")
        entry = os.path.join(root, "usr/share/applications", APP_ID + ".desktop")
        validate = run("desktop-file-validate", entry)
        print("desktop-file-validate said: " + (validate.stdout + validate.stderr).strip(), flush=True)
        self.check(validate.returncode == 0 and not validate.stdout.strip(), "desktop-file-validate passes")
        metainfo = os.path.join(root, "usr/share/metainfo", APP_ID + ".metainfo.xml")
        appstream = run("appstreamcli", "validate", "--no-net", "--explain", metainfo)
        print("appstreamcli said:\n" + (appstream.stdout + appstream.stderr).strip(), flush=True)
        self.check(appstream.returncode == 0, "appstreamcli validate passes")
        with open(metainfo) as f:
            text = f.read()
        self.check(len(re.findall(r"<screenshot[ >]", text)) == 2 and "/cockpit.png</image>" in text and "/tray.png</image>" in text,
                   "the metadata carries the README's two screenshots")
        for size in THEME_SIZES:
            png = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
            self.check(png_size(png) == (size, size), f"the {size}-pixel theme icon is {size} x {size}")

    def smoke(self, root):
        """The unpacked program, end to end: window, agent, clean quit."""
        executable = os.path.join(root, "opt/brisel/brisel")
        with e2e.session() as (workdir, xvfb):
            home = e2e.AgentHome(workdir)
            program = e2e.Brisel(executable, xvfb, home, workdir)
            try:
                window = e2e.eventually(lambda: xvfb.viewable_window("Brisel"), 60)
                self.check(window is not None, "the unpacked program shows its window")
                self.check(e2e.eventually(lambda: e2e.http_ok(home.port), 60), "it starts the agent (the agent answers /health)")
                self.check(window is not None and window.get_wm_class() is not None and window.get_wm_class()[1] == APP_ID,
                           "its window's class is the launcher entry's StartupWMClass")
            finally:
                status = program.quit()
            self.check(status == 0, f"it quits cleanly (status {status})")
            self.check(e2e.eventually(lambda: not e2e.http_ok(home.port), 30), "the agent it started is gone after quitting")
            if status != 0:
                print(program.output())

    def test_deb(self):
        out = tempfile.mkdtemp(prefix="brisel-deb-")
        try:
            package = self.make_deb(out)
            if package is None:
                return
            fields = self.check_metadata(package)
            self.check_contents(package)
            root = os.path.join(out, "root")
            self.check(run("dpkg-deb", "-x", package, root).returncode == 0, "dpkg-deb -x unpacks it into a temporary root")
            self.check_linters(package, root)
            self.smoke(root)
            install_tree = os.path.join(out, "install")
            run("cmake", "--install", os.environ["BRISEL_BUILD_DIR"], "--prefix", install_tree)
            print(f"sizes: package {os.path.getsize(package) // 1024} KiB; installed size {fields['Installed-Size']} KiB"
                  f" (package's own files, node as a link); install tree (cmake --install, node copied) "
                  f"{tree_size_kib(os.path.join(install_tree, 'Brisel'))} KiB", flush=True)
        finally:
            shutil.rmtree(out, ignore_errors=True)

    def test_desktop_entry(self):
        work = tempfile.mkdtemp(prefix="brisel-entry-")
        try:
            tree = os.path.join(work, "My \"Apps\" 100%", "Brisel")
            shutil.copytree(BUNDLE, tree, symlinks=True)
            data = os.path.join(work, "data")
            env = dict(os.environ, XDG_DATA_HOME=data, HOME=work)
            command = os.path.join(tree, "desktop-entry.sh")
            first = run(command, "install", env=env)
            self.check(first.returncode == 0, "install succeeds" + (": " + first.stderr if first.returncode else ""))
            entry = os.path.join(data, "applications", APP_ID + ".desktop")
            validate = run("desktop-file-validate", entry)
            self.check(validate.returncode == 0 and not validate.stdout.strip(),
                       "the entry validates" + (": " + validate.stdout if validate.stdout.strip() else ""))
            self.check(e2e.desktop_entry_value(entry, "TryExec") == os.path.join(tree, "brisel"), "TryExec names the tree's executable")
            # The Exec value, read back the way GLib's launcher does: the key file's string, split
            # like a shell command line, then "%%" turned back into "%".
            exec_argv = run("/usr/bin/python3", "-c",
                            "import sys\nfrom gi.repository import GLib\nk = GLib.KeyFile()\n"
                            "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                            "argv = GLib.shell_parse_argv(k.get_string('Desktop Entry', 'Exec'))[1]\n"
                            "print(argv[0].replace('%%', '%'))", entry)
            self.check(exec_argv.stdout.rstrip("\n") == os.path.join(tree, "brisel"),
                       f"Exec runs the tree's executable ({exec_argv.stdout.strip()}{exec_argv.stderr.strip()})")
            self.check(e2e.desktop_entry_value(entry, "StartupWMClass") == APP_ID and e2e.desktop_entry_value(entry, "Icon") == APP_ID,
                       "the entry's Icon and StartupWMClass are the bundle identifier")
            icons = sorted(os.path.relpath(os.path.join(folder, name), data)
                           for folder, _d, files in os.walk(os.path.join(data, "icons")) for name in files)
            wanted = sorted([f"icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in THEME_SIZES] +
                            [f"icons/hicolor/scalable/apps/{APP_ID}.svg"])
            self.check(icons == wanted, f"the icons go into the user's hicolor theme ({len(icons)} files)")

            def snapshot():
                found = {}
                for folder, _d, files in os.walk(data):
                    for name in files:
                        path = os.path.join(folder, name)
                        with open(path, "rb") as f:
                            found[os.path.relpath(path, data)] = (f.read(), stat.S_IMODE(os.stat(path).st_mode))
                return found

            before = snapshot()
            again = run(command, "install", env=env)
            self.check(again.returncode == 0 and snapshot() == before, "a second install changes nothing")
            # A file of someone else's beside ours stays.
            other = os.path.join(data, "applications", "other.desktop")
            with open(other, "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Other\nExec=true\n")
            gone = run(command, "uninstall", env=env)
            leftovers = [p for p in snapshot() if APP_ID in p]
            self.check(gone.returncode == 0 and not leftovers, f"uninstall removes the entry and the icons ({leftovers})")
            self.check(os.path.exists(other), "uninstall leaves other entries alone")
            self.check(run(command, "uninstall", env=env).returncode == 0, "a second uninstall succeeds too")
            self.check(run(command, "frobnicate", env=env).returncode == 2, "an unknown command is refused")
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
