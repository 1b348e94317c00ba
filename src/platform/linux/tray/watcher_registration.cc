#include "platform/linux/tray/watcher_registration.h"

#include <memory>

namespace brisel::platform::linux_backend {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// What a call in flight needs when its answer comes: the registration, unless the call was
// cancelled (the registration is gone, or the watcher it asked changed) before.
struct PendingCall {
  WatcherRegistration* registration;
  GObjectPtr<GCancellable> cancellable;
};

// The reply of a finished call, or null and its error; the registration when its answer still
// matters.
GVariantPtr finish_call(GObject* source, GAsyncResult* result, gpointer data,
                        WatcherRegistration** registration, GErrorPtr* error = nullptr) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr failure(raw);
  *registration =
      g_cancellable_is_cancelled(call->cancellable.get()) ? nullptr : call->registration;
  if (error != nullptr) *error = std::move(failure);
  return reply;
}

// The watcher's answer says that it does not serve the registration (yet), not that it refuses it.
bool not_serving(const GError* error) {
  return error != nullptr && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE));
}

std::int64_t now_us() {
  return g_get_monotonic_time();
}

}  // namespace

bool names_item(std::string_view entry, std::string_view unique_name) {
  if (unique_name.empty() || entry.substr(0, unique_name.size()) != unique_name) return false;
  if (entry.size() == unique_name.size()) return true;
  const char separator = entry[unique_name.size()];
  return separator == '/' || separator == '@';
}

bool lists_item(const std::vector<std::string>& entries, std::string_view unique_name) {
  for (const std::string& entry : entries) {
    if (names_item(entry, unique_name)) return true;
  }
  return false;
}

WatcherRegistration::WatcherRegistration(GDBusConnection* connection, std::string item_path,
                                         std::function<void(bool present)> on_watcher)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      cancellable_(g_cancellable_new()),
      item_path_(std::move(item_path)),
      on_watcher_(std::move(on_watcher)) {
  const gchar* unique = g_dbus_connection_get_unique_name(connection);
  if (unique != nullptr) unique_name_ = unique;
  unregistered_subscription_ = g_dbus_connection_signal_subscribe(
      connection, kWatcherName, kWatcherName, "StatusNotifierItemUnregistered", kWatcherPath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_unregistered, this, nullptr);
  watch_id_ =
      g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

WatcherRegistration::~WatcherRegistration() {
  g_cancellable_cancel(cancellable_.get());
  g_dbus_connection_signal_unsubscribe(connection_.get(), unregistered_subscription_);
  g_bus_unwatch_name(watch_id_);
}

void WatcherRegistration::restart_cancellable() {
  g_cancellable_cancel(cancellable_.get());
  cancellable_.reset(g_cancellable_new());
  retry_.cancel();
  settle_check_.cancel();
}

void WatcherRegistration::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                              gpointer self) {
  auto* registration = static_cast<WatcherRegistration*>(self);
  // A new watcher (or the same name under a new owner): a fresh start and a fresh bound.
  registration->restart_cancellable();
  registration->watcher_owner_ = owner;
  registration->set_registered(false);
  registration->tries_ = 0;
  registration->appeared_at_ = now_us();
  registration->reported_ = true;
  if (registration->on_watcher_) registration->on_watcher_(true);
  registration->register_now();
}

void WatcherRegistration::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* registration = static_cast<WatcherRegistration*>(self);
  // Told once at start when there is no watcher, then only when one leaves.
  if (!registration->watcher_present() && registration->reported_) return;
  registration->restart_cancellable();
  registration->reported_ = true;
  registration->watcher_owner_.clear();
  registration->set_registered(false);
  if (registration->on_watcher_) registration->on_watcher_(false);
}

void WatcherRegistration::on_unregistered(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar*, GVariant* parameters,
                                          gpointer self) {
  auto* registration = static_cast<WatcherRegistration*>(self);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  if (!names_item(service, registration->unique_name_)) return;
  if (registration->registered_) registration->dropped();
}

void WatcherRegistration::register_now() {
  if (!watcher_present()) return;
  if (tries_ >= kMaxTries) return;
  ++tries_;
  settle_check_.cancel();
  call_watcher(kWatcherName, "RegisterStatusNotifierItem", g_variant_new("(s)", item_path_.c_str()),
               nullptr, on_register_reply);
}

void WatcherRegistration::call_watcher(const char* interface, const char* method,
                                       GVariant* arguments, const GVariantType* reply,
                                       GAsyncReadyCallback done) {
  g_dbus_connection_call(
      connection_.get(), kWatcherName, kWatcherPath, interface, method, arguments, reply,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(), done,
      new PendingCall{this,
                      GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get())))});
}

void WatcherRegistration::on_register_reply(GObject* source, GAsyncResult* result, gpointer data) {
  WatcherRegistration* registration = nullptr;
  GErrorPtr error;
  GVariantPtr reply = finish_call(source, result, data, &registration, &error);
  if (registration == nullptr) return;
  if (!reply) {
    // Refused, not served yet, or the watcher failed on the way.
    registration->dropped(not_serving(error.get()));
    return;
  }
  // The watcher took the item: it counts as shown from now on, so a close request that follows
  // the host's drawing of the icon hides the window. The list is read now and once more a little
  // later, since a watcher may take an item and let it go again soon after; either read that
  // does not find the item takes this back.
  registration->set_registered(true);
  registration->settle_check_.start(kSettleCheckMs, [registration] {
    if (registration->registered_) registration->check_listed();
  });
  registration->check_listed();
}

// Reads the watcher's list of items: the answer to a registration does not prove the item stays.
void WatcherRegistration::check_listed() {
  call_watcher("org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"),
               G_VARIANT_TYPE("(v)"), on_listed_reply);
}

void WatcherRegistration::on_listed_reply(GObject* source, GAsyncResult* result, gpointer data) {
  WatcherRegistration* registration = nullptr;
  GVariantPtr reply = finish_call(source, result, data, &registration);
  if (registration == nullptr) return;
  bool listed = true;  // a watcher without the list: its answer to the registration stands
  if (reply) {
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    GVariantPtr entries(g_variant_get_variant(value.get()));
    if (g_variant_is_of_type(entries.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize count = 0;
      // The array is the caller's; its strings stay the value's.
      const std::unique_ptr<const gchar*, GFree> strings(g_variant_get_strv(entries.get(), &count));
      const std::vector<std::string> list(strings.get(), strings.get() + count);
      listed = lists_item(list, registration->unique_name_);
    }
  }
  if (!listed) {
    registration->set_registered(false);
    registration->dropped();
    return;
  }
  registration->set_registered(true);
}

void WatcherRegistration::set_registered(bool registered) {
  if (registered && !registered_) registered_at_ = now_us();
  registered_ = registered;
}

void WatcherRegistration::dropped(bool not_serving) {
  // An item that stayed registered a long while earns a fresh bound: drops are rare there.
  if (registered_ && now_us() - registered_at_ >= kStableMs * 1000) tries_ = 0;
  set_registered(false);
  settle_check_.cancel();
  // One more try at the longest step, for a young watcher that does not serve the method yet.
  if (not_serving && tries_ >= kMaxTries && now_us() - appeared_at_ < kNotServingMs * 1000)
    tries_ = kMaxTries - 1;
  if (retry_.pending() || tries_ >= kMaxTries || !watcher_present()) return;
  // 250 ms, 500 ms, 1 s, 2 s, 4 s after the first, second, … try.
  const guint delay = kFirstRetryMs << (tries_ > 0 ? tries_ - 1 : 0);
  retry_.start(delay, [this] { register_now(); });
}

}  // namespace brisel::platform::linux_backend
