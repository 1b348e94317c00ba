#include "platform/linux/app/session_instance.h"

#include <cstdio>
#include <cstdlib>

#include "platform/linux/toolkit/gobject_ptr.h"

namespace brisel::platform::linux_backend {
namespace {

constexpr char kInterface[] = "org.freedesktop.Application";
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// How long a later copy waits for the first to take its request. The request stays queued for
// the first copy when the wait ends (it may be busy starting), so the later copy ends anyway.
constexpr int kActivateTimeoutMs = 5000;

// RequestName's answers (D-Bus Specification, "Message Bus Messages"). GIO declares its flags
// (GBusNameOwnerFlags, the bus's own values) but no type for the answers.
enum RequestNameReply : guint32 {
  primary_owner = 1,
  in_queue = 2,  // not asked for: the request does not queue
  exists = 3,
  already_owner = 4,
};

// The activation token this process was started with, for the first copy's window.
GVariant* platform_data() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token != nullptr && *token != '\0') {
    g_variant_builder_add(&builder, "{sv}", "activation-token", g_variant_new_string(token));
  }
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id != nullptr && *id != '\0') {
    g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(id));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

std::string application_object_path(const std::string& identifier) {
  std::string path = "/";
  for (char c : identifier) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

SessionInstance::Request SessionInstance::request_name() {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName",
      g_variant_new("(su)", name_.c_str(),
                    static_cast<guint32>(G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE)),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  GErrorPtr error(raw);
  if (!reply) return Request::failed;
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  switch (answer) {
    case primary_owner:
    case already_owner:
      return Request::owned;
    case exists:
      return Request::taken;
    default:
      return Request::failed;
  }
}

bool SessionInstance::export_object() {
  GError* raw = nullptr;
  const GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(kIntrospection, &raw));
  GErrorPtr error(raw);
  if (!node) return false;
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  raw = nullptr;
  registration_ = g_dbus_connection_register_object(
      connection_.get(), object_path_.c_str(), node->interfaces[0], &vtable, this, nullptr, &raw);
  error.reset(raw);
  return registration_ != 0;
}

InstanceClaim SessionInstance::claim(const std::string& identifier, ActivateHandler on_activate) {
  if (connection_) return owned_ ? InstanceClaim::first : InstanceClaim::unclaimed;
  if (!g_dbus_is_name(identifier.c_str()) || g_dbus_is_unique_name(identifier.c_str())) {
    return InstanceClaim::unclaimed;
  }
  name_ = identifier;
  object_path_ = application_object_path(identifier);
  on_activate_ = std::move(on_activate);
  GError* raw = nullptr;
  connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!connection_) return InstanceClaim::unclaimed;  // no session bus: as before

  // Served before the name is owned, so that a call right after the claim finds the method.
  if (!export_object()) return InstanceClaim::unclaimed;
  // Twice at most: the copy holding the name may end between our request and our call.
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (request_name()) {
      case Request::owned:
        owned_ = true;
        return InstanceClaim::first;
      case Request::failed:
        return InstanceClaim::unclaimed;
      case Request::taken:
        break;
    }
    raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection_.get(), name_.c_str(), object_path_.c_str(), kInterface, "Activate",
        g_variant_new("(@a{sv})", platform_data()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kActivateTimeoutMs, nullptr, &raw));
    error.reset(raw);
    if (reply) return InstanceClaim::handed_over;
    const bool owner_gone = g_error_matches(raw, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                            g_error_matches(raw, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    if (!owner_gone) {
      std::fprintf(stderr, "Brisel is running already; it did not answer yet (%s)\n", raw->message);
      return InstanceClaim::handed_over;
    }
  }
  return InstanceClaim::unclaimed;
}

void SessionInstance::release() {
  if (!connection_) return;
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
  registration_ = 0;
  if (owned_) {
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, nullptr));
    owned_ = false;
  }
  connection_.reset();
}

void SessionInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer self) {
  auto* instance = static_cast<SessionInstance*>(self);
  if (g_strcmp0(method, "Activate") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    return;
  }
  GVariantPtr data(g_variant_get_child_value(parameters, 0));
  const char* startup_id = nullptr;
  if (!g_variant_lookup(data.get(), "activation-token", "&s", &startup_id)) {
    g_variant_lookup(data.get(), "desktop-startup-id", "&s", &startup_id);
  }
  // Answered first: the caller ends at once, whatever showing the window takes.
  const std::string id = startup_id != nullptr ? startup_id : "";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (instance->on_activate_) instance->on_activate_(id);
}

}  // namespace brisel::platform::linux_backend
