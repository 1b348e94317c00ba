#pragma once
// Desktop notifications through the desktop's notification service (org.freedesktop.Notifications,
// Desktop Notifications Specification 1.2) over GIO. UI thread only. Without a session bus or a
// service nothing is shown and nothing fails.

#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

// What every notice carries to name the program: its name, its icon (a name of the icon theme or
// a file:// address; empty for none) and its identifier, the name of its desktop entry (the
// "desktop-entry" hint, by which servers group the program's notices and find its icon).
struct NoticeSender {
  std::string app_name;
  std::string app_icon;
  std::string desktop_entry;
};

// The body a notice is sent with: its own, or where it has none its summary, since some servers
// fail on an empty body (Cinnamon's applet, on a notice that replaces another).
std::string notice_body(const std::string& summary, const std::string& body);

class DesktopNotifier {
 public:
  explicit DesktopNotifier(NoticeSender sender);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  void show(Notification notification);

  // Closes every notice this notifier shows now (CloseNotification), waiting at most a short
  // bound for each answer; also when the loop no longer runs.
  void close_all();

 private:
  struct Capabilities {
    bool actions = false;
    bool body_markup = false;
  };
  struct Pending;

  bool connect();
  void send(Notification notification);
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data);
  static void on_notified(GObject* source, GAsyncResult* result, gpointer data);
  static void on_signal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters,
                        gpointer data);

  NoticeSender sender_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancellable_;
  bool connect_tried_ = false;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  std::optional<Capabilities> capabilities_;
  bool capabilities_asked_ = false;
  std::vector<Notification> waiting_;  // until the service has named its capabilities
  std::map<guint32, std::function<void(const std::string&)>>
      action_handlers_;                    // by notification id
  std::map<std::string, guint32> by_key_;  // the shown notice of each replace key
};

}  // namespace brisel::platform::linux_backend
