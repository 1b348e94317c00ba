#pragma once
// Makes the status item known to the desktop's panel and keeps it known: registers the item's
// object path with org.kde.StatusNotifierWatcher whenever a watcher is on the bus (at once when
// one is there, later when one appears, again when a panel restarts), then checks that the
// watcher really lists it. A watcher can drop an item it took (it says so with
// StatusNotifierItemUnregistered, or it just stops listing it): the item then registers again
// after a short back-off, a few times within seconds, and after that only when the watcher
// changes. It never loops.
//
// The item is known by the connection's unique name and its path, and owns no well-known
// "org.kde.StatusNotifierItem-…" name: GNOME's AppIndicator extension watches such a name and, when
// the name's first report comes after it read the item, forgets the item's Id and menu and can
// never read them again, so it drops the item or lists it without drawing it. Every watcher
// accepts the path form, which takes the sender as the item's bus name.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/toolkit/glib_source.h"
#include "platform/linux/toolkit/gobject_ptr.h"

namespace brisel::platform::linux_backend {

// Whether a watcher's RegisteredStatusNotifierItems (or the argument of its
// StatusNotifierItemUnregistered) names the item registered from `unique_name`: watchers write
// the unique name alone, or followed by the object path (Plasma, LXQt: ":1.7/path"; GNOME's
// extension: ":1.7@/path").
bool names_item(std::string_view entry, std::string_view unique_name);
bool lists_item(const std::vector<std::string>& entries, std::string_view unique_name);

class WatcherRegistration {
 public:
  // The back-off: the first try again after kFirstRetryMs, each next one after twice as long, at
  // most kMaxTries registrations per watcher; the count starts again when the watcher changes or
  // after the item stayed registered for kStableMs. kSettleCheckMs after each registration the
  // item checks once more that it is still listed.
  static constexpr guint kFirstRetryMs = 250;
  static constexpr int kMaxTries = 6;
  static constexpr guint kSettleCheckMs = 3000;
  static constexpr std::int64_t kStableMs = 30000;
  // A watcher that holds its name but does not serve the registration yet ("no such method":
  // GNOME's extension turned off and on again answered so for 8 s and more) is no refusal: past
  // the bound it is asked again at the longest step, until kNotServingMs after it appeared.
  static constexpr std::int64_t kNotServingMs = 60000;

  // UI thread. The callbacks run on the UI thread's main context; `on_watcher` is told each time a
  // watcher appears on the bus or leaves it, before the item registers with the new one.
  WatcherRegistration(GDBusConnection* connection, std::string item_path,
                      std::function<void(bool present)> on_watcher);
  ~WatcherRegistration();
  WatcherRegistration(const WatcherRegistration&) = delete;
  WatcherRegistration& operator=(const WatcherRegistration&) = delete;

  bool watcher_present() const { return !watcher_owner_.empty(); }
  // True only while the watcher took the item and lists it.
  bool registered() const { return registered_; }

 private:
  static void on_watcher_appeared(GDBusConnection* connection, const gchar* name,
                                  const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_unregistered(GDBusConnection* connection, const gchar* sender, const gchar* path,
                              const gchar* interface, const gchar* signal, GVariant* parameters,
                              gpointer self);
  static void on_register_reply(GObject* source, GAsyncResult* result, gpointer data);
  static void on_listed_reply(GObject* source, GAsyncResult* result, gpointer data);

  // Calls the watcher; `done` gets a PendingCall, cancelled with the watcher it asked.
  void call_watcher(const char* interface, const char* method, GVariant* arguments,
                    const GVariantType* reply, GAsyncReadyCallback done);
  void register_now();
  void check_listed();
  void set_registered(bool registered);
  // The watcher does not hold the item (any more): try again later, within the bound, or past it
  // while a watcher that does not serve the registration yet is young enough.
  void dropped(bool not_serving = false);
  void restart_cancellable();

  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<GCancellable> cancellable_;  // of the calls to the current watcher
  std::string item_path_;
  std::string unique_name_;  // the connection's, which the watcher takes as the item's bus name
  std::function<void(bool present)> on_watcher_;
  std::string watcher_owner_;  // the watcher's unique name; empty while there is none
  bool reported_ = false;      // whether on_watcher has been told anything yet
  bool registered_ = false;
  std::int64_t registered_at_ = 0;  // monotonic, microseconds
  std::int64_t appeared_at_ = 0;    // when the current watcher appeared, the same
  int tries_ = 0;                   // registrations with the current watcher, within the bound
  GlibSource retry_;
  GlibSource settle_check_;
  guint watch_id_ = 0;
  guint unregistered_subscription_ = 0;
};

}  // namespace brisel::platform::linux_backend
