#pragma once
// Makes the status item known to the desktop's panel: owns the item's bus name and registers it
// with org.kde.StatusNotifierWatcher whenever a watcher is on the bus: at once when one is there,
// later when one appears, and again when a panel restarts and its watcher comes back.

#include <gio/gio.h>

#include <string>

#include "platform/linux/gobject_ptr.h"

namespace brisel::platform::linux_backend {

class WatcherRegistration {
 public:
  // UI thread. The callbacks run on the UI thread's main context.
  WatcherRegistration(GDBusConnection* connection, std::string bus_name);
  ~WatcherRegistration();
  WatcherRegistration(const WatcherRegistration&) = delete;
  WatcherRegistration& operator=(const WatcherRegistration&) = delete;

 private:
  static void on_name_acquired(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection* connection, const gchar* name, const gchar* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection* connection, const gchar* name, gpointer self);
  void register_when_ready();

  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<GCancellable> cancellable_;
  std::string bus_name_;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  guint owner_id_ = 0;
  guint watch_id_ = 0;
};

}  // namespace brisel::platform::linux_backend
