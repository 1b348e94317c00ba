#pragma once
// Makes the status item known to the desktop's panel: owns the item's bus name and registers it
// with org.kde.StatusNotifierWatcher whenever a watcher is on the bus: at once when one is there,
// later when one appears, and again when a panel restarts and its watcher comes back.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/linux/gobject_ptr.h"

namespace brisel::platform::linux_backend {

class WatcherRegistration {
 public:
  // UI thread. The callbacks run on the UI thread's main context; `on_watcher` is told each time a
  // watcher appears on the bus or leaves it, before the item registers with the new one.
  WatcherRegistration(GDBusConnection* connection, std::string bus_name,
                      std::function<void(bool present)> on_watcher);

  bool watcher_present() const { return watcher_present_; }
  ~WatcherRegistration();
  WatcherRegistration(const WatcherRegistration&) = delete;
  WatcherRegistration& operator=(const WatcherRegistration&) = delete;

 private:
  static void on_name_acquired(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection* connection, const gchar* name,
                                  const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection* connection, const gchar* name, gpointer self);
  void register_when_ready();

  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<GCancellable> cancellable_;
  std::string bus_name_;
  std::function<void(bool present)> on_watcher_;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool reported_ = false;  // whether on_watcher has been told anything yet
  guint owner_id_ = 0;
  guint watch_id_ = 0;
};

}  // namespace brisel::platform::linux_backend
