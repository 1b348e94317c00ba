#!/usr/bin/python3
"""The pictures of the documentation, from the real program on the reference agent in real desktop
hosts (see tools/screenshots.sh, which builds first and calls this):

  screenshots.py x11 BUNDLE OUT       cockpit.png  the window on the cockpit
                                      tray.png     the item in xfce4-panel, its menu open
                                      trayer.png   the XEmbed icon in trayer, its menu open
  screenshots.py wayland BUNDLE OUT   waybar.png   the item in waybar's tray above the window,
                                                   under headless sway (run as the user nobody)

x11 runs on the caller's private session bus; each host gets its own display. Everything lives in
temporary folders, so the machine's own desktop and agent home are not touched."""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path[:0] = [os.path.join(REPO, "tests", "support")]
import desktop_hosts as hosts  # noqa: E402
import e2e  # noqa: E402


def crop(xvfb, out, name, region):
    x, y, w, h = region
    subprocess.run(["import", "-display", xvfb.name, "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                    os.path.join(out, name)], check=True)


def open_menu_at(xvfb, where):
    xvfb.click(*where)
    e2e.wait_until(lambda: hosts.open_menu(xvfb), 20, "the menu")
    time.sleep(1)  # the menu's own fade-in


def x11(bundle, out):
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
            e2e.wait_until(lambda: "GET / 200" in home.log_text(), 90, "the cockpit to load")
            time.sleep(6)  # the cockpit draws its chart from a few seconds of data
            subprocess.run(["import", "-display", xvfb.name, "-window", str(window.id),
                            os.path.join(out, "cockpit.png")], check=True)

            # Then a real panel: its tray picks up the icon, which registers once a watcher appears.
            xvfb.request_close(window)
            panel = hosts.XfcePanel(xvfb, workdir)
            shot = os.path.join(workdir, "strip.png")
            x, y = e2e.wait_until(lambda: hosts.icon_position(xvfb, shot, (0, 0, 1600, 40)), 60,
                                  "the icon in the panel")
            open_menu_at(xvfb, (x, y))
            crop(xvfb, out, "tray.png", (max(0, x - 300), 0, 460, 260))
        finally:
            if panel is not None:
                panel.stop()
            program.kill()

    # trayer holds no StatusNotifierItems: with no watcher on the bus the icon falls back to
    # XEmbed. A fresh bus and display, so that xfce4-panel's watcher is gone.
    subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__),
                    "trayer", bundle, out], check=True)


def trayer(bundle, out):
    with e2e.session() as (workdir, xvfb):
        os.environ["HOME"] = workdir
        home = e2e.AgentHome(workdir)
        tray = hosts.Trayer(xvfb, workdir, height=36)
        program = e2e.Brisel(os.path.join(bundle, "brisel"), xvfb, home, workdir)
        try:
            window = e2e.wait_until(lambda: xvfb.viewable_window("Brisel"), 60, "the window")
            e2e.wait_until(lambda: "GET / 200" in home.log_text(), 90, "the cockpit to load")
            xvfb.request_close(window)
            shot = os.path.join(workdir, "strip.png")
            where = e2e.wait_until(lambda: hosts.icon_position(xvfb, shot, tray.region()), 60,
                                   "the icon in trayer")
            time.sleep(35)  # the first poll of the agent fills the menu's live texts
            open_menu_at(xvfb, where)
            crop(xvfb, out, "trayer.png", (max(0, where[0] - 400), 0, 460, 260))
        finally:
            program.kill()
            tray.stop()


def wayland(bundle, out):
    with hosts.workdir() as workdir:
        os.environ["HOME"] = workdir
        sway = hosts.Sway(workdir)
        bar = hosts.Waybar(sway, workdir)
        home = e2e.AgentHome(workdir)
        program = e2e.Brisel(os.path.join(bundle, "brisel"), None, home, workdir, sway.env())
        try:
            e2e.wait_until(lambda: "GET / 200" in home.log_text(), 90, "the cockpit to load")
            shot = os.path.join(workdir, "screen.png")
            e2e.wait_until(lambda: e2e.colour_share(sway.screenshot(shot), hosts.ICON_BLUE,
                                                    (0, 0, sway.width, bar.height), 40) > 0,
                           60, "the icon in waybar", interval=0.5)
            time.sleep(6)  # the cockpit draws its chart from a few seconds of data
            sway.screenshot(shot, (sway.width - 640, 0, 640, 300))
            shutil.copy(shot, os.path.join(out, "waybar.png"))
        finally:
            program.kill()
            bar.stop()
            sway.stop()


if __name__ == "__main__":
    part, bundle, out = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    if part == "wayland":
        hosts.run_as_session_user(__file__, sys.argv[1:])
    {"x11": x11, "trayer": trayer, "wayland": wayland}[part](bundle, out)
