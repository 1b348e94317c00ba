#!/usr/bin/python3
"""The real program on the reference agent with xfce4-panel as the tray host (its systray plugin
is its own watcher), under Xvfb on a private bus, observed through screenshots, the X11 window
tree and the item's own properties as the panel reads them.

  xfce_panel_test.py attention   while the agent reports a problem the item asks for attention and
                                 the panel draws the warning icon; both go once it is solved
  xfce_panel_test.py relabel     a menu entry whose text grows while the menu is open is shown whole

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import subprocess
import sys

import desktop_hosts as hosts
from panel import check

PROBLEM = "⚠ Kill switch engaged: no new entries"


def pixels(xvfb, shot, region):
    """The raw RGB bytes of `region` of the screen."""
    xvfb.screenshot(shot)
    x, y, w, h = region
    return subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                           "rgb:-"], check=True, capture_output=True).stdout


def run_attention(workdir, xvfb):
    session = hosts.Session(hosts.XfcePanel, workdir, xvfb, first_poll=True)
    reader, item, (x, y) = session.reader, session.item, session.icon
    shot = os.path.join(workdir, "icon.png")
    around_icon = (max(0, x - 16), max(0, y - 16), 32, 32)
    try:
        props = reader.properties(item)
        check(props["Status"] == "Active", "Active while all is well: %r" % props["Status"])
        icon = [bytes(data) for _, _, data in props["IconPixmap"]]
        calm = pixels(xvfb, shot, around_icon)

        reader.click(item, "Kill switch")
        check(hosts.eventually(lambda: reader.properties(item)["Status"] == "NeedsAttention", 45),
              "NeedsAttention while the agent reports a problem")
        props = reader.properties(item)
        sizes = [(w, h) for w, h, _ in props["IconPixmap"]]
        attention = props["AttentionIconPixmap"]
        check([(w, h) for w, h, _ in attention] == sizes,
              "an attention pixmap at every size of the icon: %r" % [(w, h) for w, h, _ in attention])
        check(bool(attention) and all(len(data) == w * h * 4 for w, h, data in attention),
              "each pixmap whole")
        check(bool(attention) and all(bytes(a[2]) != i for a, i in zip(attention, icon)),
              "the attention artwork differs from the usual icon at each size")
        check(props["XAyatanaLabel"] == "⚠", "the title is still sent as the label")
        check(hosts.eventually(lambda: pixels(xvfb, shot, around_icon) != calm, 20),
              "the panel draws the warning icon")

        reader.click(item, "Re-arm")
        check(hosts.eventually(lambda: reader.properties(item)["Status"] == "Active", 45),
              "Active again once the problem is gone")
        check(hosts.eventually(lambda: pixels(xvfb, shot, around_icon) == calm, 20),
              "the panel draws the usual icon again")
    finally:
        session.close()


def run_relabel(workdir, xvfb):
    session = hosts.Session(hosts.XfcePanel, workdir, xvfb, first_poll=True)
    reader, item, (x, y) = session.reader, session.item, session.icon

    def open_menu_width():
        xvfb.click(x, y)
        menu = hosts.eventually(lambda: hosts.open_menu(xvfb), 20)
        check(menu is not None, "a click on the icon opens the menu")
        return menu, (menu.get_geometry().width if menu else 0)
    try:
        menu, before = open_menu_width()
        if menu is None:
            return
        # The kill switch changes the health entry's text while the menu stays open.
        reader.click(item, "Kill switch")
        check(hosts.eventually(lambda: reader.menu(item)[1][1].get("label") == PROBLEM, 45),
              "the health entry names the problem")
        grown = hosts.eventually(lambda: (lambda w: w if w > before else None)(
            menu.get_geometry().width), 20) or menu.get_geometry().width
        hosts.press_keys(xvfb, "Escape")
        hosts.eventually(lambda: hosts.open_menu(xvfb) is None, 10)
        _fresh_menu, fresh = open_menu_width()
        check(fresh > before, "the longer text needs a wider menu (%d → %d px)" % (before, fresh))
        check(grown >= fresh, "the open menu grew to fit it: %d px, a fresh one %d px" % (grown, fresh))
        hosts.press_keys(xvfb, "Escape")
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(hosts.run_x11_scenario({"attention": run_attention, "relabel": run_relabel}))
