#!/usr/bin/env bash
# Makes the two pictures of the documentation from the real program on the reference agent:
#   docs/images/cockpit.png  the window showing the cockpit
#   docs/images/tray.png     the tray icon in a real desktop panel (xfce4-panel), its menu open
# Everything runs under a virtual display with a private session bus and a temporary HOME, so
# the machine's own desktop and agent home are not touched. Rerun it any time.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${BRISEL_SCREENSHOTS_INNER:-}" ]; then
  bash tools/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target brisel nimbrad_bundle >/dev/null
  mkdir -p docs/images
  export BRISEL_SCREENSHOTS_INNER=1
  exec dbus-run-session -- bash "$0" "$@"
fi

export PYTHONPATH="$PWD/tests/support:$PWD/tests/tray${PYTHONPATH:+:$PYTHONPATH}"
exec /usr/bin/python3 - "$PWD" <<'PY'
import os
import subprocess
import sys
import time

from Xlib import X
from Xlib.ext import xtest

import e2e
from panel import spin_until, session_bus, has_owner

repo = sys.argv[1]
bundle = os.path.join(repo, "build", "Brisel")
images = os.path.join(repo, "docs", "images")
ICON_BLUE = (0x38, 0xBD, 0xF8)  # the icon's dot


def pixels(path):
    """(x, y, (r, g, b)) of every pixel of a small image, from ImageMagick's text format."""
    text = subprocess.run(["convert", path, "-depth", "8", "txt:-"], check=True, capture_output=True,
                          text=True).stdout
    for line in text.splitlines()[1:]:
        where, _, rest = line.partition(":")
        x, y = (int(v) for v in where.split(","))
        channels = rest.split("(", 1)[1].split(")", 1)[0].split(",")
        yield x, y, tuple(int(float(c)) for c in channels[:3])


def find_colour(path, rgb, tolerance=40):
    hits = [(x, y) for x, y, c in pixels(path) if all(abs(a - b) <= tolerance for a, b in zip(c, rgb))]
    if not hits:
        return None
    return sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits)


with e2e.session() as (workdir, xvfb):
    os.environ["HOME"] = workdir
    for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
        os.environ.pop(name, None)
    home = e2e.AgentHome(workdir)
    program = e2e.Brisel(os.path.join(bundle, "brisel"), xvfb, home, workdir)
    panel = None
    try:
        # The window first, with no panel on the screen: the cockpit, once the agent is up.
        window = e2e.wait_until(lambda: xvfb.viewable_window("Brisel"), 60, "the window")
        e2e.wait_until(lambda: "GET / 200" in home.log_text(), 90,
                       "the cockpit to load")
        time.sleep(6)  # the cockpit draws its chart from a few seconds of data
        subprocess.run(["import", "-display", xvfb.name, "-window", str(window.id),
                        os.path.join(images, "cockpit.png")], check=True)

        # Then a real panel: its tray picks up the icon, which registers once a watcher appears.
        config_dir = os.path.join(workdir, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(config_dir)
        with open("/etc/xdg/xfce4/panel/default.xml") as f:
            layout = f.read()
        layout = layout.replace('name="size" type="uint" value="26"', 'name="size" type="uint" value="36"')
        layout = layout.replace('name="icon-size" type="uint" value="16"', 'name="icon-size" type="uint" value="24"')
        with open(os.path.join(config_dir, "xfce4-panel.xml"), "w") as f:
            f.write(layout)
        env = dict(os.environ, DISPLAY=xvfb.name)
        panel = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bus = session_bus()
        spin_until(lambda: has_owner(bus, "org.kde.StatusNotifierWatcher"), 30)
        strip = os.path.join(workdir, "strip.png")

        def icon_position():
            subprocess.run(["import", "-display", xvfb.name, "-window", "root", "-crop", "1600x40+0+0", strip],
                           check=True)
            return find_colour(strip, ICON_BLUE)

        x, y = e2e.wait_until(icon_position, 60, "the icon in the panel")
        xtest.fake_input(xvfb.x, X.MotionNotify, x=x, y=y)
        xvfb.x.sync()
        time.sleep(0.5)
        xtest.fake_input(xvfb.x, X.ButtonPress, 1)
        xtest.fake_input(xvfb.x, X.ButtonRelease, 1)
        xvfb.x.sync()
        time.sleep(2)  # the menu opens
        left = max(0, x - 300)
        subprocess.run(["import", "-display", xvfb.name, "-window", "root", "-crop", f"460x260+{left}+0",
                        os.path.join(images, "tray.png")], check=True)
        print("wrote docs/images/cockpit.png and docs/images/tray.png")
    finally:
        if panel is not None:
            panel.terminate()
        program.kill()
PY
