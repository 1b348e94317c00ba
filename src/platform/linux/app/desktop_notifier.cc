/*
 * Sends desktop notices over the session bus without blocking the UI thread, and routes the chosen
 * action back to its handler. A notice passes from show() to send(), waiting in a queue while the
 * service's capabilities are unknown, since these decide how it is built. The reply to Notify
 * brings the id under which on_notified files the action handler and the replace key; on_signal
 * and close_all later remove those entries. Callbacks get raw pointers to the notifier, so
 * destruction cancels the calls in flight and drops the signal subscriptions.
 */
#include "platform/linux/app/desktop_notifier.h"

#include <cstring>

namespace brisel::platform::linux_backend {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// Servers with "body-markup" read the body as a small subset of XML: the text is escaped for them.
std::string body_for(const std::string& text, bool markup) {
  // Without markup support the text goes out as it is; with it, "a < b" is sent as "a &lt; b", so
  // that the server does not take the sign for a tag.
  if (!markup) return text;
  GCharPtr escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return escaped.get();
}

}  // namespace

std::string notice_body(const std::string& summary, const std::string& body) {
  // A body of spaces, tabs or line breaks counts as empty: " \n" gives the summary, while "  hi"
  // is returned whole, its leading spaces kept.
  const bool blank = body.find_first_not_of(" \t\r\n") == std::string::npos;
  return blank ? summary : body;
}

// One Notify call in flight: the notifier (unless cancelled) and the action handler to keep.
struct DesktopNotifier::Pending {
  // Not owned, and dangling once the notifier is destroyed: follow it only after the call is known
  // not to have been cancelled.
  DesktopNotifier* notifier;
  std::function<void(const std::string&)> on_action;
  std::string replace_key;
};

DesktopNotifier::DesktopNotifier(NoticeSender sender)
    : sender_(std::move(sender)), cancellable_(g_cancellable_new()) {}

DesktopNotifier::~DesktopNotifier() {
  // Cancelled calls still run their callbacks, later and from the loop, when this object is gone;
  // they recognise the cancellation by its error and leave the notifier alone.
  g_cancellable_cancel(cancellable_.get());
  if (bus_) {
    if (action_subscription_ != 0)
      g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
    if (closed_subscription_ != 0)
      g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
  }
}

bool DesktopNotifier::connect() {
  // The bus is tried once. A failure is remembered too, so later notices are dropped at once
  // instead of repeating a blocking connection attempt.
  if (connect_tried_) return bus_ != nullptr;
  connect_tried_ = true;
  GError* raw = nullptr;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus_) return false;
  // Only the service's own signals count: the sender is the owner of the service's name.
  action_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kService, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_signal, this, nullptr);
  closed_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kService, kInterface, "NotificationClosed", kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  return true;
}

void DesktopNotifier::show(Notification notification) {
  if (!connect()) return;
  if (capabilities_) {
    send(std::move(notification));
    return;
  }
  waiting_.push_back(std::move(notification));
  // One question serves the whole queue: three notices shown before the answer make one
  // GetCapabilities call and are sent together when it arrives.
  if (capabilities_asked_) return;
  capabilities_asked_ = true;
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         on_capabilities, this);
}

void DesktopNotifier::close_all() {
  if (!bus_) return;
  // The bound applies to each call in turn, so three notices on a silent service can take about
  // three seconds.
  constexpr int kAnswerBoundMs = 1000;
  for (const auto& [key, id] : by_key_) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kAnswerBoundMs, nullptr, &raw));
    // Held only to be freed: a close that fails or times out does not keep the remaining notices
    // from being closed.
    GErrorPtr error(raw);
  }
  // Cleared here rather than on NotificationClosed, because that signal is delivered by the loop,
  // which may no longer be running.
  by_key_.clear();
  action_handlers_.clear();
}

void DesktopNotifier::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  // This test has to come before any use of data, which points to a destroyed notifier after a
  // cancellation.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;  // notifier gone
  auto* self = static_cast<DesktopNotifier*>(data);
  self->capabilities_asked_ = false;
  std::vector<Notification> waiting;
  // The queue is emptied whatever the outcome, so notices that waited for a failed question are
  // dropped, not shown late.
  waiting.swap(self->waiting_);
  if (!reply) return;  // no service: nothing is shown, and it is asked again next time
  Capabilities capabilities;
  GVariantIter* names_out = nullptr;
  g_variant_get(reply.get(), "(as)", &names_out);
  const GVariantIterPtr names(names_out);
  const gchar* name = nullptr;
  while (g_variant_iter_loop(names.get(), "&s", &name)) {
    if (std::strcmp(name, "actions") == 0) capabilities.actions = true;
    if (std::strcmp(name, "body-markup") == 0) capabilities.body_markup = true;
  }
  // Set before the loop below, because send() reads capabilities_ without checking that it holds a
  // value.
  self->capabilities_ = capabilities;
  for (Notification& notification : waiting) self->send(std::move(notification));
}

void DesktopNotifier::send(Notification notification) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  const bool with_actions = capabilities_->actions && !notification.actions.empty();
  if (with_actions) {
    // The service expects one flat list alternating id and label, so two actions become four
    // strings.
    for (const NotificationAction& action : notification.actions) {
      g_variant_builder_add(&actions, "s", action.id.c_str());
      g_variant_builder_add(&actions, "s", action.label.c_str());
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Critical urgency keeps it on screen until dismissed; "resident" keeps it (and its actions)
  // after an action is chosen, until it is replaced.
  if (notification.persistent) {
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
    g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
  }
  if (!sender_.desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(sender_.desktop_entry.c_str()));
  }
  // Zero asks for a new notice; a known replace key puts the id of the notice on screen here
  // instead.
  guint32 replaces = 0;
  if (!notification.replace_key.empty()) {
    const auto shown = by_key_.find(notification.replace_key);
    if (shown != by_key_.end()) {
      replaces = shown->second;
      action_handlers_.erase(replaces);  // the replaced notice's actions go with it
    }
  }
  const std::string body =
      body_for(notice_body(notification.summary, notification.body), capabilities_->body_markup);
  // g_variant_new copies the strings and consumes both builders, so neither needs clearing. The
  // last value is the expiry time: 0 means never, -1 leaves it to the server.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", sender_.app_name.c_str(), replaces, sender_.app_icon.c_str(),
                    notification.summary.c_str(), body.c_str(), &actions, &hints,
                    notification.persistent ? 0 : -1);
  // Without actions on the notice the handler is dropped here, so none is stored that could never
  // be called. The allocation belongs to the call until on_notified takes it back.
  auto* pending = new Pending{this, with_actions ? std::move(notification.on_action) : nullptr,
                              std::move(notification.replace_key)};
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         on_notified, pending);
}

void DesktopNotifier::on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  // Taken over first, so that every return below frees it, the cancelled case included.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* raw = nullptr;
  const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  if (!reply) return;  // cancelled (the notifier is gone) or refused: nothing to keep
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  if (id == 0) return;
  // Overwrites the key's earlier id, as the service may answer a replacement with a different one.
  if (!pending->replace_key.empty()) pending->notifier->by_key_[pending->replace_key] = id;
  if (pending->on_action) pending->notifier->action_handlers_[id] = std::move(pending->on_action);
}

void DesktopNotifier::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifier*>(data);
  // The type is checked first because g_variant_get requires the format to match the value.
  if (std::strcmp(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto handler = self->action_handlers_.find(id);
    if (handler == self->action_handlers_.end()) return;
    // One answer per notification: the handler is taken out before it runs.
    const std::function<void(const std::string&)> on_action = std::move(handler->second);
    // Erased before the call, so the handler may itself show or close notices without disturbing
    // an entry in use. Nothing touches self after it returns.
    self->action_handlers_.erase(handler);
    on_action(action);
  } else if (std::strcmp(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->action_handlers_.erase(id);
    // Matched by id, not by key: if a key has moved from notice 7 to 8, a late close of 7 leaves
    // its entry in place.
    std::erase_if(self->by_key_, [id](const auto& shown) { return shown.second == id; });
  }
}

}  // namespace brisel::platform::linux_backend
