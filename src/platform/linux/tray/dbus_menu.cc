#include "platform/linux/tray/dbus_menu.h"

#include <cstdint>
#include <optional>
#include <set>

#include "platform/linux/tray/dbus_text.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/tray/menu_label.h"

namespace brisel::platform::linux_backend {
namespace {

constexpr char kInterface[] = "com.canonical.dbusmenu";
constexpr std::uint32_t kLayoutRevision = 1;  // the layout never changes after creation
constexpr std::int32_t kRootId = 0;

constexpr char kIntrospection[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// A menu text as a floating GVariant string, fit for D-Bus.
GVariant* label_variant(std::string_view text) { return g_variant_new_string(dbus_safe_text(menu_label(text)).c_str()); }

// Which properties a request asked for: all when the list is empty.
class PropertyFilter {
 public:
  explicit PropertyFilter(GVariant* names) {
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) wanted_.insert(name);
  }
  explicit PropertyFilter(const char* only) { wanted_.insert(only); }
  bool wants(const char* name) const { return wanted_.empty() || wanted_.count(name) != 0; }

 private:
  std::set<std::string, std::less<>> wanted_;
};

}  // namespace

// The menu's state, shared by the exported object and the item handles (which may outlive it).
struct MenuModel {
  struct Node {
    std::int32_t dbus_id;
    MenuEntry entry;
  };

  GObjectPtr<GDBusConnection> connection;
  std::string path;
  std::vector<Node> nodes;  // in menu order; D-Bus ids 1, 2, … (0 is the root)

  const Node* find(std::int32_t dbus_id) const {
    if (dbus_id < 1 || static_cast<std::size_t>(dbus_id) > nodes.size()) return nullptr;
    return &nodes[static_cast<std::size_t>(dbus_id) - 1];
  }

  // The a{sv} of the root (node == nullptr) or of one item.
  static GVariant* properties(const Node* node, const PropertyFilter& filter) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (node == nullptr) {
      if (filter.wants("children-display")) {
        g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
      }
    } else if (node->entry.kind == MenuEntry::Kind::separator) {
      if (filter.wants("type")) g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      if (filter.wants("label")) {
        g_variant_builder_add(&builder, "{sv}", "label", label_variant(node->entry.text));
      }
      if (filter.wants("enabled")) {
        g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(node->entry.enabled));
      }
      if (filter.wants("visible")) g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
  }

  // The (ia{sv}av) of the root with its children, or of one item.
  GVariant* layout(const Node* node, std::int32_t depth, const PropertyFilter& filter) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (node == nullptr && depth != 0) {
      for (const Node& child : nodes) g_variant_builder_add(&children, "v", layout(&child, depth - 1, filter));
    }
    return g_variant_new("(i@a{sv}av)", node == nullptr ? kRootId : node->dbus_id, properties(node, filter), &children);
  }

  // Tells panels that one property of an item changed.
  void emit_changed(const Node& node, const char* property) const {
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", node.dbus_id, properties(&node, PropertyFilter(property)));
    g_dbus_connection_emit_signal(connection.get(), nullptr, path.c_str(), kInterface, "ItemsPropertiesUpdated",
                                  g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                                                g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
                                  nullptr);
  }
};

namespace {

class DbusMenuItem final : public MenuItem {
 public:
  DbusMenuItem(std::shared_ptr<UiThread> ui, std::shared_ptr<MenuModel> model, std::size_t index)
      : MenuItem(std::move(ui)), model_(std::move(model)), index_(index) {}

  const std::string& id() const override { return model_->nodes[index_].entry.id; }

 protected:
  void set_text_impl(std::string text) override {
    auto& node = model_->nodes[index_];
    if (node.entry.text == text) return;
    node.entry.text = std::move(text);
    model_->emit_changed(node, "label");
  }
  void set_enabled_impl(bool enabled) override {
    auto& node = model_->nodes[index_];
    if (node.entry.enabled == enabled) return;
    node.entry.enabled = enabled;
    model_->emit_changed(node, "enabled");
  }

 private:
  std::shared_ptr<MenuModel> model_;
  std::size_t index_;
};

GDBusNodeInfo* menu_node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);  // kept for the process
  return info;
}

}  // namespace

DbusMenu::DbusMenu(std::shared_ptr<MenuModel> model, MenuClickHandler on_click)
    : model_(std::move(model)), on_click_(std::move(on_click)) {}

Result<std::unique_ptr<DbusMenu>> DbusMenu::export_menu(GDBusConnection* connection, std::string path,
                                                        const std::vector<MenuEntry>& entries,
                                                        std::shared_ptr<UiThread> ui, MenuClickHandler on_click) {
  auto model = std::make_shared<MenuModel>();
  model->connection.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
  model->path = std::move(path);
  for (const MenuEntry& entry : entries) {
    model->nodes.push_back({static_cast<std::int32_t>(model->nodes.size() + 1), entry});
  }

  std::unique_ptr<DbusMenu> menu(new DbusMenu(model, std::move(on_click)));
  for (std::size_t i = 0; i < model->nodes.size(); ++i) {
    if (model->nodes[i].entry.kind == MenuEntry::Kind::item) {
      menu->items_.push_back(std::make_shared<DbusMenuItem>(ui, model, i));
    }
  }

  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GError* error = nullptr;
  menu->registration_ = g_dbus_connection_register_object(connection, model->path.c_str(),
                                                          menu_node_info()->interfaces[0], &vtable,
                                                          menu.get(), nullptr, &error);
  if (menu->registration_ == 0) {
    GErrorPtr owned(error);
    return Error{std::string("tray menu: ") + (owned ? owned->message : "cannot export")};
  }
  return menu;
}

DbusMenu::~DbusMenu() {
  if (registration_ != 0) g_dbus_connection_unregister_object(model_->connection.get(), registration_);
}

const std::string& DbusMenu::path() const { return model_->path; }

std::shared_ptr<MenuItem> DbusMenu::item(std::string_view id) const {
  for (const auto& item : items_) {
    if (item->id() == id) return item;
  }
  return nullptr;
}

void DbusMenu::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method_name,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DbusMenu*>(self)->handle_method(method_name, parameters, invocation);
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property_name, GError** error, gpointer) {
  const std::string_view name = property_name;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  return nullptr;
}

void DbusMenu::handle_method(const gchar* method_name, GVariant* parameters, GDBusMethodInvocation* invocation) {
  const std::string_view method = method_name;
  const MenuModel& model = *model_;

  // The id of the clicked entry when `dbus_id` names an enabled item; disabled items and
  // separators take no clicks.
  auto clickable = [&model](std::int32_t dbus_id, const gchar* event_id) -> std::optional<std::string> {
    const MenuModel::Node* node = model.find(dbus_id);
    if (node == nullptr || std::string_view(event_id) != "clicked") return std::nullopt;
    if (node->entry.kind != MenuEntry::Kind::item || !node->entry.enabled) return std::nullopt;
    return node->entry.id;
  };
  auto known = [&model](std::int32_t dbus_id) { return dbus_id == kRootId || model.find(dbus_id) != nullptr; };

  if (method == "GetLayout") {
    std::int32_t parent = 0;
    std::int32_t depth = 0;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    PropertyFilter filter(GVariantPtr(names).get());
    if (!known(parent)) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "unknown menu item %d", parent);
      return;
    }
    GVariant* layout = model.layout(parent == kRootId ? nullptr : model.find(parent), depth, filter);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", kLayoutRevision, layout));
  } else if (method == "GetGroupProperties") {
    GVariant* ids_out = nullptr;
    GVariant* names_out = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids_out, &names_out);
    const GVariantPtr ids(ids_out);
    const GVariantPtr names(names_out);
    PropertyFilter filter(names.get());
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    const auto* wanted = static_cast<const std::int32_t*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(std::int32_t)));
    if (count == 0) {
      for (const auto& node : model.nodes) {
        g_variant_builder_add(&result, "(i@a{sv})", node.dbus_id, MenuModel::properties(&node, filter));
      }
    }
    for (gsize i = 0; i < count; ++i) {
      if (!known(wanted[i])) continue;
      const MenuModel::Node* node = wanted[i] == kRootId ? nullptr : model.find(wanted[i]);
      g_variant_builder_add(&result, "(i@a{sv})", wanted[i], MenuModel::properties(node, filter));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
  } else if (method == "GetProperty") {
    std::int32_t dbus_id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &dbus_id, &name);
    GVariantPtr value;
    if (known(dbus_id)) {
      const GVariantPtr props(g_variant_ref_sink(
          MenuModel::properties(dbus_id == kRootId ? nullptr : model.find(dbus_id), PropertyFilter(name))));
      value.reset(g_variant_lookup_value(props.get(), name, nullptr));
    }
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s of item %d", name, dbus_id);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
  } else if (method == "Event") {
    std::int32_t dbus_id = 0;
    const gchar* event_id = nullptr;
    g_variant_get(parameters, "(i&svu)", &dbus_id, &event_id, nullptr, nullptr);
    if (!known(dbus_id)) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "unknown menu item %d", dbus_id);
      return;
    }
    std::optional<std::string> clicked = clickable(dbus_id, event_id);
    // Answer first: an action may keep the UI thread busy, and the panel should not wait for it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked && on_click_) on_click_(*clicked);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<std::string> clicked;
    std::int32_t dbus_id = 0;
    const gchar* event_id = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &dbus_id, &event_id, nullptr, nullptr)) {
      if (!known(dbus_id)) {
        g_variant_builder_add(&errors, "i", dbus_id);
      } else if (auto id = clickable(dbus_id, event_id)) {
        clicked.push_back(std::move(*id));
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    for (const std::string& id : clicked) {
      if (on_click_) on_click_(id);
    }
  } else if (method == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariant* ids_out = nullptr;
    g_variant_get(parameters, "(@ai)", &ids_out);
    const GVariantPtr ids(ids_out);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gsize count = 0;
    const auto* wanted = static_cast<const std::int32_t*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(std::int32_t)));
    for (gsize i = 0; i < count; ++i) {
      if (!known(wanted[i])) g_variant_builder_add(&errors, "i", wanted[i]);
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_builder_end(&errors)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method_name);
  }
}

}  // namespace brisel::platform::linux_backend
