"""Watches, as a bus monitor, the traffic between a tray item and the watcher on the session bus:
the item's RegisterStatusNotifierItem calls and their answers, the watcher's item signals and the
watcher's name changing hands. A test whose icon does not come back asks it which side let the
icon go: the item never asked, the watcher refused or dropped it, or it lists it undrawn."""

import threading
import time

from gi.repository import Gio, GLib

from panel import WATCHER, item_address

RULES = [
    f"type='method_call',interface='{WATCHER}',member='RegisterStatusNotifierItem'",
    "type='method_return'",
    "type='error'",
    f"type='signal',interface='{WATCHER}'",
    f"type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='{WATCHER}'",
]


class RegistrationMonitor:
    """Records, with monotonic times, the registration traffic of the item registered from the
    connection `item_name` (a unique name). Its own connection monitors; close() ends it."""

    def __init__(self, item_name):
        self.item_name = item_name
        self._lock = threading.Lock()
        self._events = []  # (time, what, detail)
        self._calls = {}  # serial of a registration call -> its time
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self._bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self._filter = self._bus.add_filter(self._on_message)
        self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                            "BecomeMonitor", GLib.Variant("(asu)", (RULES, 0)), None,
                            Gio.DBusCallFlags.NONE, 10000, None)

    def _record(self, what, detail=""):
        self._events.append((time.monotonic(), what, detail))

    def _on_message(self, _connection, message, incoming):
        # On GDBus's worker thread; the message is only read.
        if not incoming:
            return message
        kind, sender = message.get_message_type(), message.get_sender()
        with self._lock:
            if kind == Gio.DBusMessageType.METHOD_CALL and sender == self.item_name:
                self._calls[message.get_serial()] = time.monotonic()
                self._record("register", message.get_body().unpack()[0])
            elif kind in (Gio.DBusMessageType.METHOD_RETURN, Gio.DBusMessageType.ERROR) and \
                    message.get_destination() == self.item_name and \
                    self._calls.pop(message.get_reply_serial(), None) is not None:
                if kind == Gio.DBusMessageType.ERROR:
                    self._record("refused", f"{message.get_error_name()}: {message.get_body().unpack()}")
                else:
                    self._record("taken")
            elif kind == Gio.DBusMessageType.SIGNAL and message.get_member() == "NameOwnerChanged":
                _name, _old, new = message.get_body().unpack()
                self._record("watcher appeared" if new else "watcher vanished")
            elif kind == Gio.DBusMessageType.SIGNAL and message.get_member() in (
                    "StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"):
                entry = message.get_body().unpack()[0]
                if item_address(entry)[0] == self.item_name:
                    dropped = message.get_member() == "StatusNotifierItemUnregistered"
                    self._record("dropped" if dropped else "listed", entry)
        # A monitor must send nothing: the calls it sees are taken here, before GDBus answers one
        # that no object of this connection serves.
        return None if kind == Gio.DBusMessageType.METHOD_CALL else message

    def since(self, start):
        """The events from monotonic time `start` on, as (seconds after start, what, detail)."""
        with self._lock:
            return [(t - start, what, detail) for t, what, detail in self._events if t >= start]

    def why_not_back(self, start, listed, drawn):
        """Which side let the icon go since monotonic time `start` (the watcher asked back),
        given whether the watcher `listed` the item and the host `drawn` its icon at the end of
        the wait, with what each side did meanwhile."""
        events = self.since(start)
        log = ", ".join(f"{what} {detail}".strip() + f" at {t:.1f} s" for t, what, detail in events[-16:])
        whats = [what for _t, what, _detail in events]
        back = len(whats) - whats[::-1].index("watcher appeared") if "watcher appeared" in whats else None
        after = whats[back:] if back is not None else []
        if back is None:
            side = "the watcher never came back on the bus"
        elif "register" not in after:
            side = "the item never registered again with the watcher that came back"
        elif "taken" not in after:
            side = "the watcher never accepted the item's registration"
        elif not listed and "dropped" in after[len(after) - after[::-1].index("taken"):]:
            side = "the watcher took the item, then dropped it, and the item did not register again"
        elif not listed:
            side = "the watcher took the item but does not list it"
        elif not drawn:
            side = "the watcher lists the item but the extension never drew its icon"
        else:
            side = "the item is listed and drawn"
        return f"{side} (since: {log or 'nothing'})"

    def close(self):
        self._bus.remove_filter(self._filter)
        self._bus.close_sync(None)
