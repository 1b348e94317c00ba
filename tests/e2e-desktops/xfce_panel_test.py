#!/usr/bin/python3
"""The real program on the reference agent with xfce4-panel as the tray host (its systray plugin
is its own watcher), under Xvfb on a private bus, observed through screenshots, the X11 window
tree and the item's own properties as the panel reads them.

  test_attention   while the agent reports a problem the item asks for attention and the panel
                   draws the warning icon; both go once it is solved; the tooltip fits the screen
  test_relabel     a menu entry whose text grows while the menu is open is shown whole when the
                   menu is next opened

Run on a private session bus (dbus-run-session); BRISEL_BUNDLE names the install tree."""

import os
import unittest

import desktop_hosts as hosts
import e2e


class XfcePanelEndToEnd(hosts.X11DesktopTestCase):
    def test_attention(self):
        xvfb, check = self.xvfb, self.check
        session = self.session(hosts.XfcePanel, first_poll=True)
        reader, item, (x, y) = session.reader, session.item, session.icon
        shot = os.path.join(self.workdir, "icon.png")
        around_icon = (max(0, x - 16), max(0, y - 16), 32, 32)
        try:
            props = reader.properties(item)
            check(props["Status"] == "Active", "Active while all is well: %r" % props["Status"])
            icon = [bytes(data) for _, _, data in props["IconPixmap"]]
            calm = hosts.region_pixels(xvfb, shot, around_icon)

            reader.click(item, "Kill switch")
            check(e2e.eventually(lambda: reader.properties(item)["Status"] == "NeedsAttention", 45),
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
            check("XAyatanaLabel" not in props, "the warning is the artwork, not a label")
            check(e2e.eventually(lambda: hosts.region_pixels(xvfb, shot, around_icon) != calm, 20),
                  "the panel draws the warning icon")

            reader.click(item, "Re-arm")
            check(e2e.eventually(lambda: reader.properties(item)["Status"] == "Active", 45),
                  "Active again once the problem is gone")
            check(e2e.eventually(lambda: hosts.region_pixels(xvfb, shot, around_icon) == calm, 20),
                  "the panel draws the usual icon again")
            self.check_tooltip_fits(session)
        finally:
            session.close()

    def test_relabel(self):
        # GTK 3 keeps the size of a menu it has placed: the open menu cannot widen, whatever the
        # item sends.
        self.check_relabel(hosts.XfcePanel, button=1, open_menu_grows=False)


if __name__ == "__main__":
    unittest.main()
