#include "platform/linux/tray/status_notifier_item.h"

#include "platform/linux/tray/dbus_text.h"
#include "platform/linux/tray/icon_pixmap.h"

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
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

GDBusNodeInfo* item_node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);  // kept for the process
  return info;
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

StatusNotifierItem::StatusNotifierItem(std::shared_ptr<UiThread> ui, GDBusConnection* connection,
                                       const TrayConfig& config, std::vector<std::uint8_t> icon)
    : Tray(std::move(ui)),
      connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      id_(dbus_safe_text(config.id)),
      app_title_(dbus_safe_text(config.app_title)),
      icon_width_(config.icon.width),
      icon_height_(config.icon.height),
      icon_argb_(std::move(icon)),
      tooltip_(dbus_safe_text(config.tooltip)),
      label_(dbus_safe_text(config.title.value_or(""))) {}

Result<std::shared_ptr<StatusNotifierItem>> StatusNotifierItem::create(std::shared_ptr<UiThread> ui,
                                                                       GDBusConnection* connection,
                                                                       std::string bus_name,
                                                                       const TrayConfig& config,
                                                                       MenuClickHandler on_click) {
  auto icon = argb32_pixmap(config.icon);
  if (!icon) return Error{"tray icon: the image is empty or its size does not match its pixels"};

  std::shared_ptr<StatusNotifierItem> item(new StatusNotifierItem(ui, connection, config, std::move(*icon)));
  auto menu = DbusMenu::export_menu(connection, kMenuPath, config.menu, ui, std::move(on_click));
  if (!menu) return Error{menu.error()};
  item->menu_ = std::move(menu.value());

  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GError* error = nullptr;
  item->registration_ = g_dbus_connection_register_object(connection, kItemPath, item_node_info()->interfaces[0],
                                                          &vtable, item.get(), nullptr, &error);
  if (item->registration_ == 0) {
    GErrorPtr owned(error);
    return Error{std::string("tray icon: ") + (owned ? owned->message : "cannot export")};
  }
  item->watcher_ = std::make_unique<WatcherRegistration>(connection, std::move(bus_name));
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  watcher_.reset();  // gives up the bus name first, so panels drop the item
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

std::shared_ptr<MenuItem> StatusNotifierItem::item(std::string_view id) const { return menu_->item(id); }

void StatusNotifierItem::set_tooltip_impl(std::string text) {
  std::string tooltip = dbus_safe_text(text);
  if (tooltip == tooltip_) return;
  tooltip_ = std::move(tooltip);
  emit("NewToolTip", nullptr);
}

void StatusNotifierItem::set_title_impl(std::optional<std::string> title) {
  std::string label = dbus_safe_text(title.value_or(""));
  if (label == label_) return;
  label_ = std::move(label);
  emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), label_.c_str()));
}

void StatusNotifierItem::emit(const char* signal, GVariant* parameters) const {
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kItemPath, kInterface, signal, parameters, nullptr);
}

GVariant* StatusNotifierItem::icon_pixmap() const {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_argb_.data(), icon_argb_.size(), 1);
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&pixmaps, "(ii@ay)", icon_width_, icon_height_, bytes);
  return g_variant_builder_end(&pixmaps);
}

GVariant* StatusNotifierItem::property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(id_.c_str());
  if (name == "Title") return g_variant_new_string(app_title_.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return icon_pixmap();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  // The whole text goes in the tooltip's title, line feed included; panels show it as it is.
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip_.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (name == "Menu") return g_variant_new_object_path(menu_->path().c_str());
  if (name == "XAyatanaLabel" || name == "XAyatanaLabelGuide") return g_variant_new_string(label_.c_str());
  return nullptr;
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property_name, GError** error, gpointer self) {
  GVariant* value = static_cast<StatusNotifierItem*>(self)->property(property_name);
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  }
  return value;
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                        GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  // Activate, SecondaryActivate, ContextMenu and Scroll: the item is a menu (ItemIsMenu), so a
  // click opens the menu in the panel and the program adds no action of its own.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace brisel::platform::linux_backend
