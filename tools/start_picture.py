#!/usr/bin/python3
"""Makes the pictures of the splash page that a start draws before its web engine has drawn
anything, when it has none of its own kept yet: ui/start-pictures/start-page-<SHA-256 of
ui/index.html>@<scale>.png, at screen scales 1 and 2. The build embeds the ones named for the
page as it is; run this after changing ui/index.html, then build again.

Each picture is the built program's own: it starts on a fresh cache folder with an agent that
never answers, under Xvfb (at the scale, through GDK_SCALE), and the picture it keeps there of
the page once its engine has drawn it is the one copied.

Usage: dbus-run-session -- /usr/bin/python3 tools/start_picture.py [BUNDLE_DIR]
(BUNDLE_DIR: the built install tree, build/Brisel by default.)
"""

import glob
import hashlib
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import e2e  # noqa: E402

PICTURES = os.path.join(REPO, "ui", "start-pictures")
SCALES = (1, 2)
WINDOW = (1320, 860)  # the window's size in the program's configuration


def picture_at(bundle, scale, workdir):
    """The path of the picture the program kept of its splash page at `scale`."""
    silent = e2e.bundle_with_runtime(bundle, os.path.join(workdir, "Brisel"), e2e.SILENT_RUNTIME)
    home = e2e.AgentHome(workdir)
    # Room for the whole window at the scale: the view draws the page centred in it.
    xvfb = e2e.Xvfb(width=WINDOW[0] * scale + 200, height=WINDOW[1] * scale + 200)
    app = e2e.Brisel(os.path.join(silent, "brisel"), xvfb, home, workdir,
                     {"GDK_SCALE": str(scale)})
    try:
        pattern = os.path.join(workdir, "cache", "*", f"start-page-*@{scale}.png")
        [picture] = e2e.wait_until(lambda: glob.glob(pattern), 90, f"the picture at scale {scale}")
        # Written whole (renamed into place), once the program has ended in order.
        if app.quit() != 0:
            raise RuntimeError(app.output())
        return picture
    finally:
        if app.alive():
            app.kill()
        xvfb.close()


def main():
    bundle = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build",
                                                                                "Brisel"))
    with open(os.path.join(REPO, "ui", "index.html"), "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    os.makedirs(PICTURES, exist_ok=True)
    made = []
    for scale in SCALES:
        workdir = tempfile.mkdtemp(prefix="brisel-start-picture-")
        try:
            picture = picture_at(bundle, scale, workdir)
            name = os.path.basename(picture)
            if name != f"start-page-{digest}@{scale}.png":
                raise RuntimeError(f"{name} is not of ui/index.html as it is: build again first")
            shutil.copyfile(picture, os.path.join(PICTURES, name))
            made.append(name)
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
    for old in os.listdir(PICTURES):
        if old.endswith(".png") and old not in made:
            os.remove(os.path.join(PICTURES, old))
    for name in made:
        print(os.path.join("ui", "start-pictures", name))


if __name__ == "__main__":
    main()
