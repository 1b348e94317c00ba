#include "platform/linux/tray/watcher_registration.h"

namespace brisel::platform::linux_backend {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

}  // namespace

WatcherRegistration::WatcherRegistration(GDBusConnection* connection, std::string bus_name,
                                         std::function<void(bool present)> on_watcher)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      cancellable_(g_cancellable_new()),
      bus_name_(std::move(bus_name)),
      on_watcher_(std::move(on_watcher)) {
  owner_id_ =
      g_bus_own_name_on_connection(connection, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   on_name_acquired, on_name_lost, this, nullptr);
  watch_id_ =
      g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

WatcherRegistration::~WatcherRegistration() {
  g_cancellable_cancel(cancellable_.get());
  g_bus_unwatch_name(watch_id_);
  g_bus_unown_name(owner_id_);
}

void WatcherRegistration::on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
  auto* registration = static_cast<WatcherRegistration*>(self);
  registration->name_owned_ = true;
  registration->register_when_ready();
}

void WatcherRegistration::on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<WatcherRegistration*>(self)->name_owned_ = false;
}

void WatcherRegistration::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                              gpointer self) {
  auto* registration = static_cast<WatcherRegistration*>(self);
  registration->watcher_present_ = true;
  registration->reported_ = true;
  if (registration->on_watcher_) registration->on_watcher_(true);
  registration->register_when_ready();
}

void WatcherRegistration::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* registration = static_cast<WatcherRegistration*>(self);
  // Told once at start when there is no watcher, then only when one leaves.
  if (!registration->watcher_present_ && registration->reported_) return;
  registration->reported_ = true;
  registration->watcher_present_ = false;
  if (registration->on_watcher_) registration->on_watcher_(false);
}

void WatcherRegistration::register_when_ready() {
  if (!name_owned_ || !watcher_present_) return;
  // The answer is not needed: a watcher that refuses leaves the item unseen until it comes back.
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), nullptr, nullptr);
}

}  // namespace brisel::platform::linux_backend
