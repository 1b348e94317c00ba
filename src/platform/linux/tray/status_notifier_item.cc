#include "platform/linux/tray/status_notifier_item.h"

#include "platform/linux/tray/dbus_text.h"
#include "platform/linux/tray/tooltip_text.h"

namespace brisel::platform::linux_backend {
namespace {

constexpr char kInterface[] = "org.kde.StatusNotifierItem";

constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusNodeInfo* item_node_info() {
  static GDBusNodeInfo* info =
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr);  // kept for the process
  return info;
}

GVariant* pixmaps(const std::vector<Pixmap>& images) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const Pixmap& image : images) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.argb.data(), image.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, StatusNotifierItemConfig config)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), config_(std::move(config)) {
  config_.id = dbus_safe_text(config_.id);
  config_.title = dbus_safe_text(config_.title);
  config_.tooltip = dbus_safe_text(config_.tooltip);
  config_.icon_name = dbus_safe_text(config_.icon_name);
  config_.icon_theme_path = dbus_safe_text(config_.icon_theme_path);
}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    GDBusConnection* connection, StatusNotifierItemConfig config) {
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(connection, std::move(config)));
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GError* error = nullptr;
  item->registration_ = g_dbus_connection_register_object(
      connection, kItemPath, item_node_info()->interfaces[0], &vtable, item.get(), nullptr, &error);
  if (item->registration_ == 0) {
    GErrorPtr owned(error);
    return Error{std::string("tray icon: ") + (owned ? owned->message : "cannot export")};
  }
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

void StatusNotifierItem::set_tooltip(std::string text) {
  std::string tooltip = dbus_safe_text(text);
  if (tooltip == config_.tooltip) return;
  config_.tooltip = std::move(tooltip);
  emit("NewToolTip", nullptr);
}

void StatusNotifierItem::set_attention(bool attention) {
  if (attention == config_.attention) return;
  config_.attention = attention;
  emit("NewStatus", g_variant_new("(s)", status()));
  emit("NewIcon", nullptr);
}

const char* StatusNotifierItem::status() const {
  return config_.attention ? "NeedsAttention" : "Active";
}

void StatusNotifierItem::emit(const char* signal, GVariant* parameters) const {
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kItemPath, kInterface, signal,
                                parameters, nullptr);
}

GVariant* StatusNotifierItem::property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(config_.id.c_str());
  if (name == "Title") return g_variant_new_string(config_.title.c_str());
  if (name == "Status") return g_variant_new_string(status());
  if (name == "WindowId") return g_variant_new_int32(0);
  // While the item needs attention its icon is the attention artwork too, for the panels that
  // draw the icon whatever the status (waybar); the theme icon, which has no warning mark, is
  // left out then, since panels prefer a name to pixmaps.
  const bool attention = config_.attention;
  if (name == "IconName") return g_variant_new_string(attention ? "" : config_.icon_name.c_str());
  if (name == "IconPixmap") return pixmaps(attention ? config_.attention_icons : config_.icons);
  // With no attention icon name, panels take the attention pixmaps while the status asks for it.
  if (name == "AttentionIconPixmap") return pixmaps(config_.attention_icons);
  if (name == "OverlayIconPixmap") return no_pixmaps();
  if (name == "IconThemePath") return g_variant_new_string(config_.icon_theme_path.c_str());
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  // A short title, the figures one per line beneath it. Hosts read the description as a small
  // subset of HTML, so it is escaped.
  if (name == "ToolTip") {
    const TooltipText tooltip = tooltip_text(config_.title, config_.tooltip);
    GCharPtr description(g_markup_escape_text(tooltip.description.c_str(), -1));
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip.title.c_str(),
                         description.get());
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (name == "Menu") return g_variant_new_object_path(config_.menu_path.c_str());
  return nullptr;
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* property_name,
                                              GError** error, gpointer self) {
  GVariant* value = static_cast<StatusNotifierItem*>(self)->property(property_name);
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s",
                property_name);
  }
  return value;
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method_name, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string_view method = method_name;
  // The item is a menu (ItemIsMenu): panels that honour it open the exported menu on a click and
  // never call these. Panels that call Activate (or ContextMenu, lacking a menu of their own) get
  // an error, on which those that can (Plasma) open the exported menu; the program opens its own
  // menu only when no host menu follows (see on_activate).
  if (method == "Activate" || method == "ContextMenu") {
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.NotSupported", "the menu opens from the panel");
    if (item->config_.on_activate) item->config_.on_activate(x, y);
    return;
  }
  if (method == "ProvideXdgActivationToken") {
    const gchar* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    const std::string_view text = token;
    if (text.size() > kMaxTokenBytes) {
      g_dbus_method_invocation_return_dbus_error(invocation,
                                                 "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "an activation token is at most 1024 bytes");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // An empty token (Plasma on X11, which has no xdg-activation) is no token: it replaces an
    // older one all the same, which belongs to an earlier click.
    if (item->config_.on_activation_token) item->config_.on_activation_token(std::string(text));
    return;
  }
  // SecondaryActivate and Scroll: nothing to do.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace brisel::platform::linux_backend
