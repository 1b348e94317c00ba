"""Real desktop programs that host the tray, started for end-to-end tests, benchmarks and
screenshots: xfce4-panel and lxqt-panel (StatusNotifierItem hosts on X11, each its own watcher),
trayer (an XEmbed system tray on X11) and a headless sway with waybar (Wayland). Each runs on the
caller's private session bus and display and is observed from outside: bus names, X11 window
trees, screenshots, sway's own window tree.
"""

import atexit
import contextlib
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from gi.repository import Gio, GLib
from Xlib import X, XK, Xatom, display as xdisplay, protocol
from Xlib.ext import xtest

import e2e
from app_test_case import AppTestCase, EndToEndTestCase
from panel import ItemReader, connection_pid, has_owner, item_address, session_bus

WATCHER = "org.kde.StatusNotifierWatcher"
ICON_BLUE = (0x38, 0xBD, 0xF8)  # the dot of the program's icon (the attention artwork's too)
ATTENTION_AMBER = (0xF5, 0x9E, 0x0B)  # the warning's mark, only in the attention artwork
NOBODY = 65534


def registered_items(bus):
    """The items the watcher on the bus lists, as bus names ([] without a watcher); see
    item_address for how watchers write an entry."""
    try:
        reply = bus.call_sync(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                              "Get", GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")),
                              GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error:
        return []
    return [item_address(entry)[0] for entry in reply.unpack()[0]]


def item_of(bus, pid):
    """The bus name of the item that process `pid` registered with the watcher, or None."""
    return next((name for name in registered_items(bus) if connection_pid(bus, name) == pid), None)


class Host:
    """A host program run as a child process; stop() ends it."""

    process = None
    log_path = None

    def _start(self, argv, env, workdir, name):
        self.log_path = os.path.join(workdir, name + ".log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT,
                                            cwd=workdir)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except (OSError, TypeError):
            return ""


class WatcherHost(Host):
    """A panel whose tray owns org.kde.StatusNotifierWatcher once it is up."""

    def wait_for_watcher(self, timeout=60):
        bus = session_bus()
        e2e.wait_until(lambda: has_owner(bus, WATCHER) or (not self.alive() and self._died()),
                       timeout, f"{type(self).__name__} to own {WATCHER}")

    def _died(self):
        raise AssertionError(f"{type(self).__name__} ended: {self.log()[-2000:]}")


class XfcePanel(WatcherHost):
    """xfce4-panel with its default layout (its systray plugin hosts the items), on an X display.
    HOME must be `workdir`: the layout is written where xfconf looks, which skips the panel's
    first-start dialog."""

    def __init__(self, xvfb, workdir, size=36, icon_size=24):
        config_dir = os.path.join(workdir, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(config_dir, exist_ok=True)
        with open("/etc/xdg/xfce4/panel/default.xml") as f:
            layout = f.read()
        layout = layout.replace('name="size" type="uint" value="26"',
                                f'name="size" type="uint" value="{size}"')
        layout = layout.replace('name="icon-size" type="uint" value="16"',
                                f'name="icon-size" type="uint" value="{icon_size}"')
        with open(os.path.join(config_dir, "xfce4-panel.xml"), "w") as f:
            f.write(layout)
        env = dict(os.environ, DISPLAY=xvfb.name, HOME=workdir)
        self._start(["xfce4-panel", "--disable-wm-check"], env, workdir, "xfce4-panel")
        self.wait_for_watcher()


LXQT_PANEL_CONF = """[General]
__userfile__=true
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
alignment=-1
panelSize=36
iconSize=24
desktop=0

[statusnotifier]
alignment=Right
type=statusnotifier
"""


class LxqtPanel(WatcherHost):
    """lxqt-panel with one panel that holds only its statusnotifier plugin, on an X display. It
    finds its theme and defaults through XDG_CONFIG_DIRS; without them it draws an empty black
    panel."""

    def __init__(self, xvfb, workdir):
        config = os.path.join(workdir, "lxqt-panel.conf")
        with open(config, "w") as f:
            f.write(LXQT_PANEL_CONF)
        env = dict(os.environ, DISPLAY=xvfb.name, HOME=workdir,
                   XDG_CONFIG_DIRS="/etc:/etc/xdg:/usr/share", QT_QPA_PLATFORM="xcb")
        self._start(["lxqt-panel", "--config", config], env, workdir, "lxqt-panel")
        self.wait_for_watcher()


def update_activation_environment(bus, variables):
    """Gives the services the bus starts (a panel's applets, a desktop's helpers) these
    variables: the display, the test's HOME and settings."""
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (variables,)), None,
                  Gio.DBusCallFlags.NONE, 10000, None)


class MatePanel(WatcherHost):
    """mate-panel with one panel at the top holding only its notification area, with marco as the
    window manager, on an X display. The notification area is an applet the bus starts (it owns
    the watcher); it reads the display and the settings from the bus's activation environment.
    Settings live in a key file under the test's HOME: a one-applet layout, since the default
    one opens an error dialog for the applets that cannot start here."""

    def __init__(self, xvfb, workdir):
        self.bus = session_bus()
        self.xvfb = xvfb
        session = {"DISPLAY": xvfb.name, "HOME": workdir, "GSETTINGS_BACKEND": "keyfile",
                   "XDG_CONFIG_HOME": os.path.join(workdir, ".config"), "XDG_CURRENT_DESKTOP": "MATE",
                   "NO_AT_BRIDGE": "1"}
        env = dict(os.environ, **session)
        update_activation_environment(self.bus, session)
        top = "org.mate.panel.toplevel:/org/mate/panel/toplevels/top/"
        tray = "org.mate.panel.object:/org/mate/panel/objects/tray/"
        for schema, key, value in (
                ("org.mate.panel", "toplevel-id-list", "['top']"),
                ("org.mate.panel", "object-id-list", "['tray']"),
                (top, "orientation", "'top'"), (top, "size", "36"), (top, "expand", "true"),
                (tray, "object-type", "'applet'"), (tray, "toplevel-id", "'top'"),
                (tray, "applet-iid", "'NotificationAreaAppletFactory::NotificationArea'"),
                (tray, "panel-right-stick", "true"), (tray, "position", "0"),
                ("org.mate.interface", "enable-animations", "false"),
                ("org.mate.Marco.general", "compositing-manager", "false")):
            subprocess.run(["gsettings", "set", schema, key, value], env=env, check=True)
        self.wm = Host()
        self.wm._start(["marco", "--replace", "--no-composite"], env, workdir, "marco")
        check = xvfb.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        e2e.wait_until(lambda: xvfb.x.screen().root.get_full_property(check, 0) is not None
                       or (not self.wm.alive() and self._wm_died()), 30, "marco to manage the screen")
        self._start(["mate-panel", "--replace"], env, workdir, "mate-panel")
        self.wait_for_watcher()

    def _wm_died(self):
        raise AssertionError(f"marco ended: {self.wm.log()[-2000:]}")

    def stop(self):
        super().stop()
        self.wm.stop()


class PrivateSystemBus:
    """A second dbus-daemon standing in for the system bus, which desktop shells insist on."""

    def __init__(self, workdir):
        socket = os.path.join(workdir, "system_bus")
        self.address = f"unix:path={socket}"
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={self.address}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_until(lambda: os.path.exists(socket), 20, "the private system bus")

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Cinnamon(WatcherHost):
    """Cinnamon as the X11 window manager and desktop on an X display (Mesa's software GL), with a
    private system bus. It starts xapp-sn-watcher, which owns the watcher and hands the items to
    the panel's tray applet; the panel is at the bottom of the screen. Settings in a key file under
    the test's HOME, also for the services the bus starts."""

    def __init__(self, xvfb, workdir):
        self.bus = session_bus()
        self.icon_region = (0, xvfb.x.screen().height_in_pixels - 60, xvfb.x.screen().width_in_pixels, 60)
        self.system_bus = PrivateSystemBus(workdir)
        session = {"DISPLAY": xvfb.name, "HOME": workdir, "XDG_SESSION_TYPE": "x11",
                   "XDG_CURRENT_DESKTOP": "X-Cinnamon", "GSETTINGS_BACKEND": "keyfile",
                   "XDG_CONFIG_HOME": os.path.join(workdir, ".config"), "NO_AT_BRIDGE": "1",
                   "LIBGL_ALWAYS_SOFTWARE": "1", "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus.address}
        update_activation_environment(self.bus, session)
        env = dict(os.environ, **session)
        for schema, key, value in (("org.cinnamon.desktop.interface", "enable-animations", "false"),
                                   ("org.cinnamon", "desktop-effects-workspace", "false")):
            subprocess.run(["gsettings", "set", schema, key, value], env=env)
        try:
            self._start(["cinnamon", "--replace"], env, workdir, "cinnamon")
            self.wait_for_watcher(120)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        super().stop()
        self.system_bus.stop()


class GnomeShell(WatcherHost):
    """GNOME Shell as the X11 window manager and compositor on an X display (Mesa's software GL),
    with the AppIndicator tray extension: the extension owns the watcher and draws the items in
    the top bar. The shell needs a system bus, so it gets a private one. The extension is only
    initialised when the shell starts; turning it off and on once makes it take items.

    The shell draws notifications but does not own org.freedesktop.Notifications: its separate
    service (org.gnome.Shell.Notifications, a gjs script) does, and it cannot start here. Left
    unowned, the program's first call on the name has the bus activate whichever other daemon
    declares it (dunst, Plasma's), outside the desktop under test. The session gets the tests'
    recording notification service instead, owning the name before the program starts."""

    EXTENSION = "ubuntu-appindicators@ubuntu.com"
    SHELL = "org.gnome.Shell"

    def __init__(self, xvfb, workdir):
        self.xvfb = xvfb
        self.bus = session_bus()
        self.notifications = e2e.NotificationServer(workdir)
        e2e.wait_until(lambda: has_owner(self.bus, "org.freedesktop.Notifications"), 30,
                       "the session's notification service")
        socket = os.path.join(workdir, "system_bus")
        self.system_bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={socket}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_until(lambda: os.path.exists(socket), 20, "the private system bus")
        env = dict(os.environ, DISPLAY=xvfb.name, HOME=workdir, XDG_SESSION_TYPE="x11",
                   LIBGL_ALWAYS_SOFTWARE="1", DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={socket}",
                   GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=os.path.join(workdir, ".config"),
                   NO_AT_BRIDGE="1",
                   # The tray extension's reasons, in the shell's log, for a failure's message.
                   G_MESSAGES_DEBUG="Ubuntu-AppIndicators")
        for schema, key, value in (("org.gnome.shell", "disable-user-extensions", "false"),
                                   ("org.gnome.shell", "enabled-extensions", f"['{self.EXTENSION}']"),
                                   ("org.gnome.desktop.interface", "enable-animations", "false")):
            subprocess.run(["gsettings", "set", schema, key, value], env=env, check=True)
        self._start(["gnome-shell", "--x11", "--replace"], env, workdir, "gnome-shell")
        e2e.wait_until(lambda: self._extension_state() is not None or (not self.alive() and self._died()),
                       120, "GNOME Shell to serve its extensions")
        self.restart_extension()
        self.leave_overview()

    def overview_active(self):
        return self.bus.call_sync(self.SHELL, "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", (self.SHELL, "OverviewActive")), GLib.VariantType("(v)"),
                                  Gio.DBusCallFlags.NONE, 20000, None).unpack()[0]

    def leave_overview(self):
        """The shell starts in its overview, which covers the desktop: leaves it. On a loaded
        machine the shell can open it again once its start-up finishes, after this returned:
        callers that click check `overview_active()` first."""
        def leave():
            self.bus.call_sync(self.SHELL, "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                               GLib.Variant("(ssv)", (self.SHELL, "OverviewActive", GLib.Variant("b", False))),
                               None, Gio.DBusCallFlags.NONE, 20000, None)
            return not self.overview_active()
        e2e.wait_until(leave, 30, "the shell to leave its overview", interval=0.5)

    def _shell_call(self, method, args, reply):
        return self.bus.call_sync(self.SHELL, "/org/gnome/Shell", "org.gnome.Shell.Extensions", method, args,
                                  GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 20000, None).unpack()

    def _extension_state(self):
        """The extension's state as the shell reports it (1 enabled, 2 disabled), or None."""
        try:
            info = self._shell_call("GetExtensionInfo", GLib.Variant("(s)", (self.EXTENSION,)), "(a{sv})")[0]
        except GLib.Error:
            return None
        return info.get("state")

    def set_extension(self, enabled):
        """Turns the tray extension on or off, as the Extensions application does."""
        self._shell_call("EnableExtension" if enabled else "DisableExtension",
                         GLib.Variant("(s)", (self.EXTENSION,)), "(b)")

    def restart_extension(self, timeout=60):
        """Turns the extension off and on again and waits for its watcher."""
        self.set_extension(False)
        e2e.wait_until(lambda: not has_owner(self.bus, WATCHER), timeout, "the extension's watcher to go")
        self.set_extension(True)
        self.wait_for_watcher(timeout)

    def stop(self):
        super().stop()
        self.system_bus.terminate()
        self.system_bus.wait()
        self.notifications.close()


class PlasmaShell(WatcherHost):
    """KDE Plasma on an X display, brought up piece by piece: kded5 with its
    statusnotifierwatcher module loaded over D-Bus (the watcher), kwin_x11 (the window manager,
    without compositing) and plasmashell with software Qt Quick (its system tray is the host).
    Its default panel is at the bottom of the screen."""

    def __init__(self, xvfb, workdir):
        self.bus = session_bus()
        self.icon_region = (0, xvfb.x.screen().height_in_pixels - 60, xvfb.x.screen().width_in_pixels, 60)
        runtime = os.path.join(workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        session = {"DISPLAY": xvfb.name, "HOME": workdir, "XDG_RUNTIME_DIR": runtime, "XDG_CURRENT_DESKTOP": "KDE",
                   "LIBGL_ALWAYS_SOFTWARE": "1", "QT_QUICK_BACKEND": "software", "QT_XCB_GL_INTEGRATION": "none",
                   "KWIN_COMPOSE": "N", "QT_QPA_PLATFORM": "xcb", "NO_AT_BRIDGE": "1"}
        env = dict(os.environ, **session)
        # The services Plasma starts through the bus need the same display and settings, or they
        # hang kded5's answers.
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (session,)), None,
                           Gio.DBusCallFlags.NONE, 10000, None)
        self.parts = []
        for argv in (["kded5"], ["kwin_x11", "--replace"]):
            part = Host()
            part._start(argv, env, workdir, argv[0])
            self.parts.append(part)
            if argv[0] == "kded5":
                e2e.wait_until(lambda: has_owner(self.bus, "org.kde.kded5"), 60, "kded5 on the bus")
                self.bus.call_sync("org.kde.kded5", "/kded", "org.kde.kded5", "loadModule",
                                   GLib.Variant("(s)", ("statusnotifierwatcher",)), GLib.VariantType("(b)"),
                                   Gio.DBusCallFlags.NONE, 120000, None)
                self.wait_for_watcher()
        self._start(["plasmashell", "--no-respawn"], env, workdir, "plasmashell")
        e2e.wait_until(lambda: self._host_registered() or (not self.alive() and self._died()), 120,
                       "plasmashell's system tray to register with the watcher")

    def _host_registered(self):
        try:
            reply = self.bus.call_sync(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                       GLib.Variant("(ss)", (WATCHER, "IsStatusNotifierHostRegistered")),
                                       GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error:
            return False
        return bool(reply.unpack()[0])

    def stop(self):
        super().stop()
        for part in reversed(self.parts):
            part.stop()


class Trayer(Host):
    """trayer, an XEmbed system tray: owns the _NET_SYSTEM_TRAY_S0 selection and embeds icons as
    child windows of its window named "panel". It hosts no StatusNotifierItems."""

    def __init__(self, xvfb, workdir, height=32):
        self.xvfb = xvfb
        env = dict(os.environ, DISPLAY=xvfb.name, HOME=workdir)
        self._start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", str(height), "--SetDockType", "false", "--transparent", "false",
                     "--tint", "0x202830", "--expand", "true"], env, workdir, "trayer")
        selection = xvfb.x.intern_atom("_NET_SYSTEM_TRAY_S0")
        e2e.wait_until(lambda: xvfb.x.get_selection_owner(selection) != 0, 30,
                       "trayer to own the system tray selection")
        self.window = e2e.wait_until(lambda: self._panel_window(), 30, "trayer's window")

    def _panel_window(self):
        for window in self.xvfb.windows_titled("panel"):
            if self.xvfb.is_viewable(window):
                return window
        return None

    def embedded(self):
        """The icons embedded in the tray: the viewable windows under its window that another
        client made (X11 window ids carry their client's resource base)."""
        mask = ~0x1FFFFF
        own = self.window.id & mask
        found = []

        def walk(window):
            try:
                children = window.query_tree().children
            except Exception:
                return
            for child in children:
                if child.id & mask != own:
                    if self.xvfb.is_viewable(child):
                        found.append(child)
                else:
                    walk(child)
        walk(self.window)
        return found

    def region(self):
        """(x, y, width, height) of the tray on the screen."""
        geometry = self.window.get_geometry()
        origin = self.window.translate_coords(self.xvfb.x.screen().root, 0, 0)
        return -origin.x, -origin.y, geometry.width, geometry.height


class Openbox(Host):
    """A window manager on an X display: it frames, minimises and restores windows and writes
    their WM_STATE and _NET_WM_STATE. It hosts no tray."""

    def __init__(self, xvfb, workdir):
        env = dict(os.environ, DISPLAY=xvfb.name, HOME=workdir)
        self._start(["openbox", "--sm-disable"], env, workdir, "openbox")
        check = xvfb.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        e2e.wait_until(lambda: xvfb.x.screen().root.get_full_property(check, 0) is not None
                       or (not self.alive() and self._died()), 30, "openbox to manage the screen")

    def _died(self):
        raise AssertionError(f"openbox ended: {self.log()[-2000:]}")


# ---- X11, from outside ----------------------------------------------------------------------

def client_window(xvfb, title):
    """The viewable top-level window titled `title`, framed by a window manager or not (the whole
    tree is searched), or None."""
    net_wm_name = xvfb.x.intern_atom("_NET_WM_NAME")
    utf8 = xvfb.x.intern_atom("UTF8_STRING")
    frontier = [xvfb.x.screen().root]
    while frontier:
        window = frontier.pop()
        try:
            prop = window.get_full_property(net_wm_name, utf8)
            name = prop.value.decode() if prop else window.get_wm_name()
            frontier += window.query_tree().children
        except Exception:
            continue
        if name == title and xvfb.is_viewable(window):
            return window
    return None


def window_states(xvfb, window):
    """(ICCCM WM_STATE: 0 withdrawn, 1 normal, 3 iconic or None; the _NET_WM_STATE atom names)."""
    wm_state = xvfb.x.intern_atom("WM_STATE")
    net_state = xvfb.x.intern_atom("_NET_WM_STATE")
    try:
        prop = window.get_full_property(wm_state, wm_state)
        icccm = prop.value[0] if prop else None
        prop = window.get_full_property(net_state, 0)
        names = {xvfb.x.get_atom_name(a) for a in prop.value} if prop else set()
    except Exception:
        return None, set()
    return icccm, names


def frame_of(xvfb, window):
    """(x, y, width, height) of `window` on the screen with the frame its window manager drew
    (_NET_FRAME_EXTENTS), or None before it has framed it."""
    try:
        extents = window.get_full_property(xvfb.x.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
        origin = window.translate_coords(xvfb.x.screen().root, 0, 0)
        geometry = window.get_geometry()
    except Exception:
        return None
    if not extents or len(extents.value) != 4:
        return None
    left, right, top, bottom = extents.value
    return (-origin.x - left, -origin.y - top, geometry.width + left + right, geometry.height + top + bottom)


def on_screen(xvfb, rect):
    """True when `rect` = (x, y, width, height) lies wholly on the screen."""
    if rect is None:
        return False
    x, y, width, height = rect
    screen = xvfb.x.screen()
    return x >= 0 and y >= 0 and x + width <= screen.width_in_pixels and y + height <= screen.height_in_pixels


def minimised(xvfb, window):
    icccm, names = window_states(xvfb, window)
    return icccm == 3 or "_NET_WM_STATE_HIDDEN" in names


def popups(xvfb):
    """The viewable override-redirect windows on the screen: open menus and tooltips."""
    found = []
    for window in xvfb.x.screen().root.query_tree().children:
        try:
            attributes = window.get_attributes()
        except Exception:
            continue
        if attributes.override_redirect and attributes.map_state == X.IsViewable:
            found.append(window)
    return found


def popup_menus(xvfb):
    """The viewable windows on the screen that are menus (_NET_WM_WINDOW_TYPE_POPUP_MENU), as a
    toolkit's menu is; a shell that draws menus on its own stage has none."""
    popup = xvfb.x.intern_atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")
    window_type = xvfb.x.intern_atom("_NET_WM_WINDOW_TYPE")
    found = []
    for window in xvfb.x.screen().root.query_tree().children:
        try:
            prop = window.get_full_property(window_type, 0)
            if prop and popup in prop.value and xvfb.is_viewable(window):
                found.append(window)
        except Exception:
            continue
    return found


def net_wm_pid(xvfb, window):
    """The process id a window names in _NET_WM_PID, or None."""
    try:
        prop = window.get_full_property(xvfb.x.intern_atom("_NET_WM_PID"), 0)
    except Exception:
        return None
    return prop.value[0] if prop and len(prop.value) else None


def _root_message(xvfb, window, name, data):
    """A client message to the root window about `window`, as pagers and taskbars send them."""
    event = protocol.event.ClientMessage(window=window, client_type=xvfb.x.intern_atom(name),
                                         data=(32, (data + [0] * 5)[:5]))
    xvfb.x.screen().root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    xvfb.x.flush()


def iconify_window(xvfb, window):
    """Asks the window manager to minimise `window` (ICCCM WM_CHANGE_STATE, IconicState)."""
    _root_message(xvfb, window, "WM_CHANGE_STATE", [3])


def active_window_id(xvfb):
    """The client window the window manager names active (_NET_ACTIVE_WINDOW), or None."""
    prop = xvfb.x.screen().root.get_full_property(xvfb.x.intern_atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
    return prop.value[0] if prop and len(prop.value) and prop.value[0] else None


def stacked_above(xvfb, upper, lower):
    """True when the window manager stacks `upper` above `lower` (_NET_CLIENT_LIST_STACKING,
    bottom to top), or lists `upper` and not `lower` (hidden, withdrawn)."""
    prop = xvfb.x.screen().root.get_full_property(xvfb.x.intern_atom("_NET_CLIENT_LIST_STACKING"),
                                                  X.AnyPropertyType)
    order = list(prop.value) if prop else []
    if upper.id not in order:
        return False
    return lower.id not in order or order.index(upper.id) > order.index(lower.id)


def in_front(xvfb, window, other):
    """True when `window` is shown, not minimised, active and above `other`."""
    return (xvfb.is_viewable(window) and not minimised(xvfb, window)
            and active_window_id(xvfb) == window.id and stacked_above(xvfb, window, other))


class OtherApplication:
    """A plain window of another X client, as another application's: 800 × 600, titled
    "Other application"; front() clicks into it and waits until it is the active window above
    `behind`."""

    TITLE = "Other application"

    def __init__(self, xvfb):
        self.xvfb = xvfb
        self.x = xdisplay.Display(xvfb.name)
        screen = self.x.screen()
        self.window = screen.root.create_window(100, 100, 800, 600, 0, screen.root_depth,
                                                background_pixel=screen.white_pixel,
                                                event_mask=X.PropertyChangeMask)
        self.window.set_wm_name(self.TITLE)
        self.window.change_property(self.x.intern_atom("_NET_WM_NAME"), self.x.intern_atom("UTF8_STRING"), 8,
                                    self.TITLE.encode())
        self.window.map()
        self.x.flush()
        # The same window as the test's own connection sees it.
        self.seen = xvfb.x.create_resource_object("window", self.window.id)
        e2e.wait_until(lambda: xvfb.is_viewable(self.seen), 30, "the other application's window")

    def front(self, behind):
        """Clicks into the window, as a user who goes on working there: the window manager
        activates it and takes the click's time as its latest user time, which a window that
        asks for the focus later must beat (focus stealing prevention)."""
        def clicked():
            origin = self.seen.translate_coords(self.xvfb.x.screen().root, 0, 0)
            geometry = self.seen.get_geometry()
            self.xvfb.click(-origin.x + geometry.width // 2, -origin.y + geometry.height // 2)
            self._took_input()
            return e2e.eventually(lambda: in_front(self.xvfb, self.seen, behind), 2)
        e2e.wait_until(clicked, 30, "the other application's window active, in front", interval=0.5)

    def _took_input(self):
        """What a toolkit does on each input event: _NET_WM_USER_TIME set to the X server's time
        of it (read from the PropertyNotify of a property change of its own)."""
        stamp = self.x.intern_atom("_BRISEL_TEST_STAMP")
        self.window.change_property(stamp, self.x.intern_atom("STRING"), 8, b"x")
        self.x.flush()
        time = None
        while time is None:
            event = self.x.next_event()
            if event.type == X.PropertyNotify and event.atom == stamp:
                time = event.time
        self.window.change_property(self.x.intern_atom("_NET_WM_USER_TIME"), Xatom.CARDINAL, 32, [time])
        self.x.flush()

    def close(self):
        with contextlib.suppress(Exception):
            self.window.destroy()
            self.x.close()


MENU_MIN_HEIGHT = 120  # the menu's six entries and two separators; a tooltip is far lower


def open_menu(xvfb, shown_before=()):
    """The menu window that is open now and was not before, or None."""
    ids = {w.id for w in shown_before}
    for window in popups(xvfb):
        try:
            tall = window.get_geometry().height >= MENU_MIN_HEIGHT
        except Exception:
            continue
        if tall and window.id not in ids:
            return window
    return None


def hover(xvfb, x, y):
    """Moves the pointer away, then onto (x, y): what a user does to see a tooltip."""
    for where in ((x + 200, y + 300), (x, y)):
        xtest.fake_input(xvfb.x, X.MotionNotify, x=where[0], y=where[1])
        xvfb.x.sync()


def press_keys(xvfb, *names):
    """Presses and releases each key in turn (XTEST); an open menu holds the keyboard."""
    for name in names:
        code = xvfb.x.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(xvfb.x, X.KeyPress, code)
        xtest.fake_input(xvfb.x, X.KeyRelease, code)
        xvfb.x.sync()


def keyboard_grabbed(xvfb):
    """True while another client holds the keyboard, as an open menu does."""
    root = xvfb.x.screen().root
    status = root.grab_keyboard(False, X.GrabModeAsync, X.GrabModeAsync, X.CurrentTime)
    if status == X.GrabSuccess:
        xvfb.x.ungrab_keyboard(X.CurrentTime)
        xvfb.x.sync()
        return False
    return status == X.AlreadyGrabbed


KILL_SWITCH_PROBLEM = "⚠ Kill switch engaged: no new entries"


class DesktopTestCase(EndToEndTestCase):
    """A scenario with a real desktop program as the tray host."""

    def check_quit(self, program, daemons, how):
        """Checks that `how` ended the program with 0 and the daemons it started."""
        self.check(e2e.eventually(lambda: not program.alive(), 30), how + " ends the program")
        self.check(program.process.returncode == 0, "with 0: %r" % program.process.returncode)
        self.check(e2e.eventually(lambda: not any(e2e.pid_alive(p) for p in daemons), 20),
                   "the daemon it started is gone: %r" % daemons)


class X11DesktopTestCase(AppTestCase, DesktopTestCase):
    """A scenario under a fresh X server, with HOME in the test's temporary folder: the hosts
    keep their settings there."""

    def setUp(self):
        super().setUp()
        home = os.environ.get("HOME")
        os.environ["HOME"] = self.workdir
        self.cleanups.append(lambda: os.environ.update(HOME=home) if home else None)

    def check_warning_artwork(self, session, around_icon, shot, also=None):
        """Engages the kill switch: the item asks for attention and the host draws other pixels
        in `around_icon` (and `also(shot)` holds, where given); re-arms: the usual pixels again.
        Call it before any click, since the pointer over the icon can light its button up."""
        xvfb, check, reader, item = self.xvfb, self.check, session.reader, session.item
        calm = region_pixels(xvfb, shot, around_icon)
        reader.click(item, "Kill switch")
        check(e2e.eventually(lambda: reader.properties(item)["Status"] == "NeedsAttention", 45),
              "NeedsAttention while the agent reports a problem")
        check(e2e.eventually(lambda: region_pixels(xvfb, shot, around_icon) != calm, 20),
              "the host draws the warning artwork")
        if also:
            also()
        reader.click(item, "Re-arm")
        check(e2e.eventually(lambda: region_pixels(xvfb, shot, around_icon) == calm, 45),
              "and the usual icon once the problem is gone")

    def check_brought_forward(self, session, open_cockpit):
        """"Open cockpit" (`open_cockpit()` chooses it from a menu, True when the menu opened)
        with another application's window in front: the hidden window is shown in front of it
        and active; then minimised behind it, the window is back in front and active."""
        xvfb, check, window = self.xvfb, self.check, session.window
        # The user worked in the window before closing it: its last user time is older than the
        # other application's, so a bare request for the focus would lose to it.
        session.reader.click(session.item, "Open cockpit")
        if check(e2e.eventually(lambda: xvfb.is_viewable(window) and not minimised(xvfb, window), 20),
                 "the window is shown"):
            origin = window.translate_coords(xvfb.x.screen().root, 0, 0)
            xvfb.click(-origin.x + 200, -origin.y + 200)
            xvfb.request_close(window)
            check(e2e.eventually(lambda: not xvfb.is_viewable(window), 20), "and closed to the tray")
        other = OtherApplication(xvfb)
        try:
            other.front(window)
            if open_cockpit():
                check(e2e.eventually(lambda: in_front(xvfb, window, other.seen), 20),
                      "\"Open cockpit\" shows the hidden window in front of another application's: %r"
                      % (window_states(xvfb, window),))
            iconify_window(xvfb, window)
            check(e2e.eventually(lambda: minimised(xvfb, window), 20), "the window is minimised")
            other.front(window)
            if open_cockpit():
                check(e2e.eventually(lambda: in_front(xvfb, window, other.seen), 20),
                      "\"Open cockpit\" brings the minimised window back in front: %r"
                      % (window_states(xvfb, window),))
        finally:
            other.close()

    def choose_from_menu(self, icon, button, keys, menu_of=None):
        """Clicks `button` on the icon, waits for a menu (of process `menu_of` where given) that
        holds the keyboard and presses `keys`; True when it opened."""
        xvfb = self.xvfb
        xvfb.click(*icon, button=button)
        menu = e2e.eventually(lambda: next((m for m in popup_menus(xvfb)
                                            if menu_of is None or net_wm_pid(xvfb, m) == menu_of), None), 20)
        if not self.check(menu is not None, "a click on the icon opens the menu"):
            return False
        self.check(e2e.eventually(lambda: keyboard_grabbed(xvfb), 20), "the open menu holds the keyboard")
        press_keys(xvfb, *keys)
        return True

    def check_tooltip_fits(self, session):
        """Hovers the icon: the host's tooltip opens and lies wholly on the screen (a summary as
        one title line ran off its right edge)."""
        xvfb, (x, y) = self.xvfb, session.icon
        before = {w.id for w in popups(xvfb)}
        hover(xvfb, x, y)
        tip = e2e.eventually(lambda: next((w for w in popups(xvfb) if w.id not in before), None), 20)
        if not self.check(tip is not None, "hovering the icon shows the host's tooltip"):
            return
        origin = tip.translate_coords(xvfb.x.screen().root, 0, 0)
        left, width = -origin.x, tip.get_geometry().width
        screen_width = xvfb.x.screen().width_in_pixels
        self.check(0 <= left and left + width <= screen_width,
                   "the tooltip fits the screen: %d px wide at x %d, the screen %d px" % (width, left, screen_width))
        hover(xvfb, x + 200, y + 300)

    def session(self, panel_class, first_poll=False):
        """A Session of the program in a `panel_class` host on this test's display."""
        return Session(self, panel_class, self.workdir, self.xvfb, first_poll)

    def quit_from_open_menu(self, program, home):
        """Chooses the open menu's last entry, "Quit Brisel", with the keyboard, as a user can:
        once the menu holds the keyboard, since keys pressed before go elsewhere."""
        xvfb = self.xvfb
        daemons = e2e.daemons_of(home)
        self.check(len(daemons) == 1, "one daemon runs: %r" % daemons)
        self.check(e2e.eventually(lambda: keyboard_grabbed(xvfb), 20), "the open menu holds the keyboard")
        press_keys(xvfb, "Up", "Return")
        self.check_quit(program, daemons, "Quit Brisel from the host's menu")

    def check_relabel(self, panel_class, button, open_menu_grows):
        """Opens the host's menu with a click of `button` on the icon, engages the kill switch
        over the menu's bus interface so that the health entry's text grows while the menu stays
        open, and compares the open menu's width with a fresh opening's. Where
        `open_menu_grows`, the open menu must widen to fit the text; the fresh menu must in every
        case be wider than the first."""
        session = self.session(panel_class, first_poll=True)
        try:
            self._check_relabel(session, open_menu_grows, button)
        finally:
            session.close()

    def _check_relabel(self, session, open_menu_grows, button):
        xvfb, check = self.xvfb, self.check
        reader, item, (x, y) = session.reader, session.item, session.icon

        def open_menu_width():
            xvfb.click(x, y, button=button)
            menu = e2e.eventually(lambda: open_menu(xvfb), 20)
            check(menu is not None, "a click on the icon opens the menu")
            return menu, (menu.get_geometry().width if menu else 0)

        menu, before = open_menu_width()
        if menu is None:
            return
        reader.click(item, "Kill switch")
        check(e2e.eventually(lambda: reader.menu(item)[1][1].get("label") == KILL_SWITCH_PROBLEM, 45),
              "the health entry names the problem")
        grown = None
        if open_menu_grows:
            grown = e2e.eventually(lambda: (lambda w: w if w > before else None)(
                menu.get_geometry().width), 20) or menu.get_geometry().width
        press_keys(xvfb, "Escape")
        check(e2e.eventually(lambda: open_menu(xvfb) is None, 10), "Escape closes the menu")
        _fresh_menu, fresh = open_menu_width()
        press_keys(xvfb, "Escape")
        check(fresh > before, "a fresh menu fits the longer text (%d → %d px)" % (before, fresh))
        if open_menu_grows:
            check(grown >= fresh, "the open menu grew to fit it: %d px, a fresh one %d px"
                  % (grown, fresh))


def settled_position(read, timeout, what, pause=1.0, tolerance=2, describe=None):
    """The position `read` gives twice in a row `pause` seconds apart (within `tolerance`
    pixels), waited for up to `timeout` seconds. A timeout names the last positions read (None:
    not found) and what `describe()` says of the host."""
    reads = []

    def same_as_before():
        position = read()
        before = reads[-1] if reads else None
        reads.append(position)
        if position and before and all(abs(a - b) <= tolerance for a, b in zip(position, before)):
            return position
        e2e.pause(pause)
        return None
    try:
        return e2e.wait_until(same_as_before, timeout, what, interval=0)
    except e2e.Timeout as timeout_error:
        state = f"; {describe()}" if describe else ""
        raise e2e.Timeout(f"{timeout_error}: the last positions read {reads[-8:]}{state}") from None


class Session:
    """The program on the reference agent with a panel that is its own watcher, its item
    registered, its `window` closed to the tray and its icon drawn at `icon` (screen
    coordinates). close() checks, for `test`, that the program ends cleanly."""

    def __init__(self, test, panel_class, workdir, xvfb, first_poll=False):
        self.test = test
        self.panel = panel_class(xvfb, workdir)
        # A session that cannot be set up stops what it started (the host's private system bus
        # among it): nobody calls close() on it.
        try:
            self._set_up(workdir, xvfb, first_poll)
        except BaseException:
            if hasattr(self, "program"):
                self.program.kill()
            self.panel.stop()
            raise

    def _set_up(self, workdir, xvfb, first_poll):
        self.home = e2e.AgentHome(workdir)
        self.program = e2e.Brisel(os.path.join(os.environ["BRISEL_BUNDLE"], "brisel"), xvfb,
                                  self.home, workdir)
        self.reader = ItemReader()
        self.item = e2e.wait_until(lambda: item_of(self.reader.bus, self.program.pid), 60,
                                   "the item in the panel's watcher")
        # Without a window manager the window covers the panel: close it to the tray.
        self.window = e2e.wait_until(lambda: client_window(xvfb, "Brisel"), 60, "the window")
        self._close_to_tray(xvfb)
        if first_poll:
            e2e.wait_until(lambda: self.reader.tooltip(self.item).startswith("Brisel\n●"), 90,
                           "the first poll")
        self.xvfb = xvfb
        self.shot = os.path.join(workdir, "panel.png")
        self.locate_icon()

    def locate_icon(self, timeout=60):
        """Where the icon is drawn now and stays (screen coordinates), also kept as `icon`: a
        panel still laying itself out (Plasma's, on a loaded machine) can first draw it somewhere
        it then leaves, and one that moves it along later needs it found afresh."""
        xvfb, shot = self.xvfb, self.shot
        region = getattr(self.panel, "icon_region", (0, 0, 1600, 40))
        overview_active = getattr(self.panel, "overview_active", None)

        def read_icon():
            # A shell can open its overview again after start-up on a loaded machine.
            if overview_active and overview_active():
                print("the shell's overview is open; leaving it to find the icon", flush=True)
                self.panel.leave_overview()
            return icon_position(xvfb, shot, region)

        def describe():
            overview = overview_active() if overview_active else "none"
            said = [line for line in self.panel.log().splitlines()
                    if re.search(r"error|warn|indicator|status ?notifier", line, re.I)]
            return (f"panel running: {self.panel.alive()}, overview open: {overview}, commonest colours there "
                    f"{commonest_colours(shot, region)} (the icon's blue #{bytes(ICON_BLUE).hex()}); "
                    f"what the panel said of errors and indicators: {said[-12:]}")
        self.icon = settled_position(read_icon, timeout, "the icon in the panel, in place",
                                     describe=describe)
        return self.icon

    def _close_to_tray(self, xvfb, timeout=60):
        """Closes the window to the tray. The program hides it only once the watcher has
        confirmed its item (a close request before minimises it): a minimised window is brought
        back with "Open cockpit" and closed again."""
        window = self.window

        def closed_after_a_try():
            xvfb.request_close(window)
            if e2e.eventually(lambda: not xvfb.is_viewable(window) and not minimised(xvfb, window), 5):
                return True
            self.reader.click(self.item, "Open cockpit")
            e2e.eventually(lambda: xvfb.is_viewable(window) and not minimised(xvfb, window), 10)
            return False
        if not e2e.eventually(closed_after_a_try, timeout, interval=0):
            raise AssertionError("the window did not close to the tray: %r" % (window_states(xvfb, window),))

    def close(self):
        # Through the exit path, never SIGKILL: the sanitizer build checks for leaks at the end.
        status = self.program.end()
        self.test.check(status == 0, "the program ends cleanly: %r" % status)
        self.panel.stop()


def colour_position(path, rgb, region, tolerance=40):
    """The centre of the pixels of colour `rgb` within `region` = (x, y, w, h) of a picture, in
    the picture's coordinates, or None."""
    x0, y0, w, h = region
    text = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x0}+{y0}", "+repage", "-depth", "8",
                           "txt:-"], check=True, capture_output=True, text=True).stdout
    hits = []
    for line in text.splitlines()[1:]:
        where, _, rest = line.partition(":")
        try:
            x, y = (int(v) for v in where.split(","))
            channels = rest.split("(", 1)[1].split(")", 1)[0].split(",")
            colour = [int(float(c)) for c in channels[:3]]
        except (IndexError, ValueError):
            continue
        if all(abs(a - b) <= tolerance for a, b in zip(colour, rgb)):
            hits.append((x, y))
    if not hits:
        return None
    return (x0 + sum(x for x, _ in hits) // len(hits), y0 + sum(y for _, y in hits) // len(hits))


def region_pixels(xvfb, shot, region):
    """The raw RGB bytes of `region` = (x, y, w, h) of the screen, through a screenshot at `shot`."""
    xvfb.screenshot(shot)
    x, y, w, h = region
    return subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                           "rgb:-"], check=True, capture_output=True).stdout


def commonest_colours(path, region, count=4):
    """The `count` commonest colours within `region` of a picture, with their pixel counts: what
    a panel shows where an icon was looked for in vain."""
    x0, y0, w, h = region
    text = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x0}+{y0}", "+repage", "-depth", "8",
                           "-format", "%c", "histogram:info:-"], capture_output=True, text=True).stdout
    rows = []
    for line in text.splitlines():
        pixels, _, rest = line.strip().partition(":")
        colour = rest.split("#", 1)[1][:6] if "#" in rest else "?"
        if pixels.strip().isdigit():
            rows.append((int(pixels), "#" + colour.lower()))
    return sorted(rows, reverse=True)[:count]


def icon_position(xvfb, shot, region):
    """Where the program's icon is drawn on the screen within `region`, or None."""
    xvfb.screenshot(shot)
    return colour_position(shot, ICON_BLUE, region)


# ---- Wayland: sway, headless, with waybar --------------------------------------------------

def run_as_session_user(script, argv):
    """sway refuses to run as root. Started as root, re-runs `script` as the user nobody on a
    private session bus; started as anyone else, on a private session bus only. Returns only in
    the re-run process. When nobody cannot read the tests or the install tree named by
    BRISEL_BUNDLE where they are (a checkout under /root), they are copied for it first."""
    if os.environ.get("BRISEL_DESKTOP_SESSION") == "1":
        stage = os.environ.get("BRISEL_DESKTOP_STAGE")
        if stage:
            atexit.register(shutil.rmtree, stage, True)
        return
    env = dict(os.environ, BRISEL_DESKTOP_SESSION="1", PYTHONDONTWRITEBYTECODE="1")
    script = os.path.abspath(script)
    if os.getuid() == 0:
        for name in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env["HOME"] = "/nonexistent"
        as_nobody = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        bundle = env.get("BRISEL_BUNDLE")
        readable = ["test", "-r", script] + (["-a", "-x", os.path.join(bundle, "brisel")] if bundle else [])
        if subprocess.run(as_nobody + readable).returncode != 0:
            script, env = _staged_for_nobody(script, env)
    else:
        as_nobody = []
    command = as_nobody + ["dbus-run-session", "--", "/usr/bin/python3", script] + argv
    sys.stdout.flush()
    os.execvpe(command[0], command, env)


def _staged_for_nobody(script, env):
    """Copies the tests folder (which holds `script`) and the install tree into a temporary folder
    that belongs to nobody; returns the script's copy and the environment pointing at the copies."""
    tests = os.path.dirname(os.path.dirname(script))
    stage = tempfile.mkdtemp(prefix="brisel-stage-")
    shutil.copytree(tests, os.path.join(stage, "tests"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    if env.get("BRISEL_BUNDLE"):
        env["BRISEL_BUNDLE"] = e2e.copy_bundle(env["BRISEL_BUNDLE"], os.path.join(stage, "Brisel"))
    env["PYTHONPATH"] = os.pathsep.join(
        p.replace(tests, os.path.join(stage, "tests"), 1) if p.startswith(tests) else p
        for p in env.get("PYTHONPATH", "").split(os.pathsep) if p)
    subprocess.run(["chown", "-R", f"{NOBODY}:{NOBODY}", stage], check=True)
    env["BRISEL_DESKTOP_STAGE"] = stage
    return os.path.join(stage, "tests", os.path.relpath(script, tests)), env


WAYBAR_CONFIG = {"layer": "top", "position": "top", "height": 36, "modules-right": ["tray"],
                 "tray": {"icon-size": 24, "spacing": 8}}
WAYBAR_STYLE = """* { font-family: sans-serif; font-size: 14px; min-height: 0; }
window#waybar { background: #202830; color: #e0e6ea; }
#tray { padding: 0 10px; }
"""


class Sway(Host):
    """A headless sway (software rendering, no input devices) with its own runtime folder under
    `workdir`, which must belong to the user running it; `config` adds lines to its configuration.
    env() is what a Wayland client needs."""

    def __init__(self, workdir, width=1280, height=800, config_lines=()):
        self.workdir = workdir
        self.runtime = os.path.join(workdir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        config = os.path.join(workdir, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {width}x{height} position 0,0\n")
            f.writelines(line + "\n" for line in config_lines)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WLR_BACKENDS="headless",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman", HOME=workdir)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"):
            env.pop(name, None)
        self._start(["sway", "-c", config], env, workdir, "sway")
        self.socket = e2e.wait_until(lambda: self._found("wayland-*[!k]") or self._check(), 60,
                                     "sway's Wayland socket")
        self.ipc = e2e.wait_until(lambda: self._found("sway-ipc.*.sock") or self._check(), 30,
                                  "sway's IPC socket")
        self.width, self.height = width, height

    def _found(self, pattern):
        hits = [p for p in glob.glob(os.path.join(self.runtime, pattern)) if not p.endswith(".lock")]
        return hits[0] if hits else None

    def _check(self):
        if not self.alive():
            raise AssertionError(f"sway ended: {self.log()[-2000:]}")
        return None

    def env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": os.path.basename(self.socket),
                "SWAYSOCK": self.ipc, "GDK_BACKEND": "wayland"}

    def client_env(self):
        env = dict(os.environ, **self.env())
        env.pop("DISPLAY", None)
        return env

    def swaymsg(self, *args):
        return subprocess.run(["swaymsg", *args], env=self.client_env(), capture_output=True,
                              text=True, timeout=30)

    def windows(self):
        """Every application window in sway's tree: dicts with name, app_id, pid, rect."""
        answer = self.swaymsg("-t", "get_tree", "-r")
        if answer.returncode != 0:
            return []
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(answer.stdout))
        return found

    def window_of(self, pid):
        for window in self.windows():
            if window.get("pid") == pid:
                return window
        return None

    def screenshot(self, path, region=None):
        """A picture of the output (or of `region` = (x, y, w, h)) with grim."""
        argv = ["grim"]
        if region:
            x, y, w, h = region
            argv += ["-g", f"{x},{y} {w}x{h}"]
        subprocess.run(argv + [path], env=self.client_env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return path


class Waybar(WatcherHost):
    """waybar with only its tray module, on a sway session; its tray owns the watcher."""

    def __init__(self, sway, workdir):
        config = os.path.join(workdir, "waybar.json")
        style = os.path.join(workdir, "waybar.css")
        with open(config, "w") as f:
            json.dump(WAYBAR_CONFIG, f)
        with open(style, "w") as f:
            f.write(WAYBAR_STYLE)
        self.height = WAYBAR_CONFIG["height"]
        self._start(["waybar", "-c", config, "-s", style], sway.client_env(), workdir, "waybar")
        self.wait_for_watcher()


@contextlib.contextmanager
def workdir():
    """A temporary folder owned by the running user, removed afterwards."""
    path = tempfile.mkdtemp(prefix="brisel-desktop-")
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)
