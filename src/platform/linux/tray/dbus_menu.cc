/*
 * Shows a flat menu to the desktop's panel over D-Bus and carries clicks back to the program.
 * export_menu registers the object and then observes the model; from there calls come in through
 * on_method_call, and handle_method picks the handler by name. Handlers read the shared model at
 * the time of the call, so no copy of the items is kept here. Changes go the other way: the model
 * calls announce, which emits signals. Item ids are positions in the model plus one, and 0 is the
 * root.
 */
#include "platform/linux/tray/dbus_menu.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/linux/tray/dbus_text.h"
#include "platform/linux/tray/menu_label.h"

namespace brisel::platform::linux_backend {
namespace {

constexpr char kInterface[] = "com.canonical.dbusmenu";
constexpr std::int32_t kRootId = 0;

// GDBus checks incoming calls against this description before a handler sees them. The argument
// types here and the format strings in the handlers' g_variant_get calls must therefore be changed
// together.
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
GVariant* label_variant(std::string_view text) {
  return g_variant_new_string(dbus_safe_text(menu_label(text)).c_str());
}

// The items of an `ai` value, which stays their owner.
std::span<const std::int32_t> int32s(GVariant* array) {
  gsize count = 0;
  const auto* first = static_cast<const std::int32_t*>(
      g_variant_get_fixed_array(array, &count, sizeof(std::int32_t)));
  return {first, count};
}

GDBusNodeInfo* menu_node_info() {
  static GDBusNodeInfo* info =
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr);  // kept for the process
  return info;
}

}  // namespace

// Which properties a request asked for: all when the list is empty.
class PropertyFilter {
 public:
  // The names are copied into the set, so the variant may be released as soon as the constructor
  // returns; get_layout relies on that.
  explicit PropertyFilter(GVariant* names) {
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) wanted_.insert(name);
  }
  // Even an empty name is an entry in the set, so it matches no property, whereas an empty list
  // matches all of them.
  explicit PropertyFilter(const char* only) { wanted_.insert(only); }
  bool wants(const char* name) const { return wanted_.empty() || wanted_.count(name) != 0; }

 private:
  std::set<std::string, std::less<>> wanted_;
};

DbusMenu::DbusMenu(GDBusConnection* connection, std::string path, std::shared_ptr<MenuModel> model,
                   ClickHandler on_click, HostMenuHandler on_host_menu)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      path_(std::move(path)),
      model_(std::move(model)),
      on_click_(std::move(on_click)),
      on_host_menu_(std::move(on_host_menu)) {}

Result<std::unique_ptr<DbusMenu>> DbusMenu::export_menu(GDBusConnection* connection,
                                                        std::string path,
                                                        std::shared_ptr<MenuModel> model,
                                                        ClickHandler on_click,
                                                        HostMenuHandler on_host_menu) {
  // GDBus and the model's observer both get the bare address of this object, so it stays on the
  // heap at one place while its owner moves.
  std::unique_ptr<DbusMenu> menu(new DbusMenu(connection, std::move(path), std::move(model),
                                              std::move(on_click), std::move(on_host_menu)));
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GError* error = nullptr;
  menu->registration_ = g_dbus_connection_register_object(connection, menu->path_.c_str(),
                                                          menu_node_info()->interfaces[0], &vtable,
                                                          menu.get(), nullptr, &error);
  // Registration ids are never 0, so 0 means failure, for instance when another object already
  // serves this interface at the path.
  if (menu->registration_ == 0) {
    GErrorPtr owned(error);
    return Error{std::string("tray menu: ") + (owned ? owned->message : "cannot export")};
  }
  DbusMenu* self = menu.get();
  menu->observer_ = menu->model_->observe(
      [self](std::size_t index, MenuModel::Change change) { self->announce(index, change); });
  return menu;
}

DbusMenu::~DbusMenu() {
  // The observer goes first: its callback points at this object, and announce needs the
  // connection.
  if (observer_ != 0) model_->unobserve(observer_);
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
  // A click answers the panel before the program acts on it, and "quit" ends the program: the
  // answers already given go out now, or the panel gets no reply from a process that is gone.
  g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

// Maps an id to its entry: with three entries, 1 is the first, 3 the last and 4 gives null. The
// root gives null too, so callers that must tell it from an unknown id ask known() first.
const MenuEntry* DbusMenu::find(std::int32_t dbus_id) const {
  const auto& entries = model_->entries();
  if (dbus_id < 1 || static_cast<std::size_t>(dbus_id) > entries.size()) return nullptr;
  return &entries[static_cast<std::size_t>(dbus_id) - 1];
}

bool DbusMenu::known(std::int32_t dbus_id) const {
  return dbus_id == kRootId || find(dbus_id) != nullptr;
}

// The a{sv} of the root or of one item.
GVariant* DbusMenu::properties(std::int32_t dbus_id, const PropertyFilter& filter) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  const MenuEntry* entry = find(dbus_id);
  // No entry is taken to mean the root, so an unknown id must be turned away before this call. The
  // root's only property tells the host that it has children.
  if (entry == nullptr) {
    if (filter.wants("children-display")) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
  } else if (entry->kind == MenuEntry::Kind::separator) {
    if (filter.wants("type"))
      g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    if (filter.wants("label"))
      g_variant_builder_add(&builder, "{sv}", "label", label_variant(entry->text));
    if (filter.wants("enabled")) {
      g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(entry->enabled));
    }
    if (filter.wants("visible"))
      g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    // An item that cannot be checked has no toggle properties at all, so asking get_property for
    // its "toggle-state" ends in an error.
    if (entry->checkable) {
      if (filter.wants("toggle-type")) {
        g_variant_builder_add(&builder, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
      }
      if (filter.wants("toggle-state")) {
        g_variant_builder_add(&builder, "{sv}", "toggle-state",
                              g_variant_new_int32(entry->checked ? 1 : 0));
      }
    }
  }
  // The value is returned floating: the container it is put into takes it over. A caller that only
  // reads it has to sink it, as get_property does.
  return g_variant_builder_end(&builder);
}

// The (ia{sv}av) of the root with its children, or of one item.
GVariant* DbusMenu::layout(std::int32_t dbus_id, std::int32_t depth,
                           const PropertyFilter& filter) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth 0 asks for the item alone, and -1 for the whole tree. Only the root has children, so the
  // recursion ends after one level whatever depth is passed on.
  if (dbus_id == kRootId && depth != 0) {
    const auto count = static_cast<std::int32_t>(model_->entries().size());
    for (std::int32_t child = 1; child <= count; ++child) {
      // Each child is a variant of its own in the `av`, added in the model's order, which is the
      // order hosts show.
      g_variant_builder_add(&children, "v", layout(child, depth - 1, filter));
    }
  }
  // `av` takes the builder itself and ends it, while `@a{sv}` takes a finished value. With no
  // children added this still gives a valid empty array, as the builder was given its type.
  return g_variant_new("(i@a{sv}av)", dbus_id, properties(dbus_id, filter), &children);
}

// Tells panels that one property of an item changed. A new text can change the menu's width, so
// a text change also raises the layout revision: hosts read the layout again and size the menu
// anew, also while it is open.
void DbusMenu::announce(std::size_t index, MenuModel::Change change) {
  // The model counts from 0 and the bus from 1: a change at index 2 is announced for item 3.
  const auto dbus_id = static_cast<std::int32_t>(index + 1);
  const char* property = change == MenuModel::Change::text      ? "label"
                         : change == MenuModel::Change::enabled ? "enabled"
                                                                : "toggle-state";
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  // The filter holds just the changed property, so the signal carries its new value, read from the
  // model now, and nothing else. The model must already hold the change when it calls its
  // observers.
  g_variant_builder_add(&updated, "(i@a{sv})", dbus_id,
                        properties(dbus_id, PropertyFilter(property)));
  // A null destination sends the signal to every listener on the bus. The second array, for
  // removed properties, is always empty.
  g_dbus_connection_emit_signal(
      connection_.get(), nullptr, path_.c_str(), kInterface, "ItemsPropertiesUpdated",
      g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                    g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
      nullptr);
  if (change == MenuModel::Change::text) {
    // Raised before the signal goes out, so the number announced is the one get_layout gives with
    // the new layout. A host can compare the two to see whether its copy is old.
    ++revision_;
    g_dbus_connection_emit_signal(connection_.get(), nullptr, path_.c_str(), kInterface,
                                  "LayoutUpdated", g_variant_new("(ui)", revision_, kRootId),
                                  nullptr);
  }
}

void DbusMenu::host_menu(HostMenu what) const {
  if (on_host_menu_) on_host_menu_(what);
}

void DbusMenu::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method_name, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DbusMenu*>(self)->handle_method(method_name, parameters, invocation);
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property_name, GError** error, gpointer) {
  // These belong to the menu object as a whole and are fixed, so the instance is not needed.
  // Properties of single items are served by get_property instead.
  const std::string_view name = property_name;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  // GDBus requires an error to be set whenever null is returned here.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  return nullptr;
}

// The id of the clicked entry when `dbus_id` names an enabled item; disabled items and separators
// take no clicks.
std::optional<std::string> DbusMenu::clickable(std::int32_t dbus_id, const gchar* event_id) const {
  // The id is checked before the subtraction, since 0 less 1 as an unsigned index would wrap to a
  // huge number. Events other than "clicked", such as hovering, give nothing.
  if (dbus_id < 1 || std::string_view(event_id) != "clicked") return std::nullopt;
  return model_->clickable(static_cast<std::size_t>(dbus_id) - 1);
}

void DbusMenu::handle_method(const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
  using Handler = void (DbusMenu::*)(GVariant*, GDBusMethodInvocation*);
  // Every handler must answer its invocation exactly once, on its error paths too, or the caller
  // waits until its time runs out. A method added to the introspection text needs a row here as
  // well.
  static constexpr std::pair<std::string_view, Handler> kMethods[] = {
      {"GetLayout", &DbusMenu::get_layout},
      {"GetGroupProperties", &DbusMenu::get_group_properties},
      {"GetProperty", &DbusMenu::get_property},
      {"Event", &DbusMenu::event},
      {"EventGroup", &DbusMenu::event_group},
      {"AboutToShow", &DbusMenu::about_to_show},
      {"AboutToShowGroup", &DbusMenu::about_to_show_group},
  };
  const std::string_view method = method_name;
  for (const auto& [name, handler] : kMethods) {
    if (name == method) {
      (this->*handler)(parameters, invocation);
      return;
    }
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "no method %s", method_name);
}

void DbusMenu::get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::int32_t parent = 0;
  std::int32_t depth = 0;
  GVariant* names = nullptr;
  g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
  // The temporary owner releases the names at the end of this line, after the filter has copied
  // them.
  PropertyFilter filter(GVariantPtr(names).get());
  if (!known(parent)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "unknown menu item %d", parent);
    return;
  }
  // Revision and layout are read in the same call, so the host gets a matching pair.
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, filter)));
}

void DbusMenu::get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids_out = nullptr;
  GVariant* names_out = nullptr;
  g_variant_get(parameters, "(@ai@as)", &ids_out, &names_out);
  const GVariantPtr ids(ids_out);
  const GVariantPtr names(names_out);
  PropertyFilter filter(names.get());
  GVariantBuilder result;
  g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
  // The span points into the data of `ids`, which must live until the loops below are done.
  const std::span<const std::int32_t> wanted = int32s(ids.get());
  // An empty list asks for every item. The root is left out: with three entries the answer covers
  // 1, 2 and 3.
  if (wanted.empty()) {
    const auto entries = static_cast<std::int32_t>(model_->entries().size());
    for (std::int32_t id = 1; id <= entries; ++id) {
      g_variant_builder_add(&result, "(i@a{sv})", id, properties(id, filter));
    }
  }
  for (const std::int32_t id : wanted) {
    // An unknown id is passed over rather than failing the whole request, as the host may still
    // hold ids from an older layout.
    if (!known(id)) continue;
    g_variant_builder_add(&result, "(i@a{sv})", id, properties(id, filter));
  }
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
}

void DbusMenu::get_property(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::int32_t dbus_id = 0;
  const gchar* name = nullptr;
  g_variant_get(parameters, "(i&s)", &dbus_id, &name);
  GVariantPtr value;
  if (known(dbus_id)) {
    // Sunk because this code keeps the dictionary rather than handing it to a container. The
    // lookup returns a reference of its own, so the value outlives the dictionary.
    const GVariantPtr props(g_variant_ref_sink(properties(dbus_id, PropertyFilter(name))));
    value.reset(g_variant_lookup_value(props.get(), name, nullptr));
  }
  // Reached both for an unknown item and for a known one that lacks the property.
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no property %s of item %d", name, dbus_id);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
}

void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::int32_t dbus_id = 0;
  const gchar* event_id = nullptr;
  guint32 time = 0;
  g_variant_get(parameters, "(i&svu)", &dbus_id, &event_id, nullptr, &time);
  if (!known(dbus_id)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "unknown menu item %d", dbus_id);
    return;
  }
  // Looked up before the answer and kept as a copy, so the click counts for the entry that held
  // this position when the call came.
  std::optional<std::string> clicked = clickable(dbus_id, event_id);
  // Answer first: an action may keep the UI thread busy, and the panel should not wait for it.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (dbus_id == kRootId && std::string_view(event_id) == "opened") host_menu(HostMenu::opened);
  if (dbus_id == kRootId && std::string_view(event_id) == "closed") host_menu(HostMenu::closed);
  if (clicked && on_click_) on_click_(*clicked, time);
}

void DbusMenu::event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* events_out = nullptr;
  g_variant_get(parameters, "(a(isvu))", &events_out);
  const GVariantIterPtr events(events_out);
  GVariantBuilder errors;
  // With the type given up front, ending the builder without any error added still yields a valid
  // empty `ai`.
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  std::vector<std::pair<std::string, guint32>> clicked;
  std::int32_t dbus_id = 0;
  const gchar* event_id = nullptr;
  guint32 time = 0;
  // Clicks are gathered first and acted on after the loop, so an action that alters the menu
  // cannot change how later events are judged. With three entries, clicks on 2 and 9 put 9 among
  // the errors and still deliver 2.
  while (g_variant_iter_next(events.get(), "(i&svu)", &dbus_id, &event_id, nullptr, &time)) {
    if (!known(dbus_id)) {
      g_variant_builder_add(&errors, "i", dbus_id);
    } else if (auto id = clickable(dbus_id, event_id)) {
      clicked.emplace_back(std::move(*id), time);
    }
  }
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@ai)", g_variant_builder_end(&errors)));
  for (const auto& [id, at] : clicked) {
    if (on_click_) on_click_(id, at);
  }
}

void DbusMenu::about_to_show(GVariant*, GDBusMethodInvocation* invocation) {
  // Before the answer: an item brought up to date is announced before the host reads the menu.
  host_menu(HostMenu::about_to_show);
  // Always FALSE: whatever the handler changed has already gone out as signals on this connection,
  // ahead of this answer.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

void DbusMenu::about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids_out = nullptr;
  g_variant_get(parameters, "(@ai)", &ids_out);
  const GVariantPtr ids(ids_out);
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  const std::span<const std::int32_t> wanted = int32s(ids.get());
  for (const std::int32_t id : wanted) {
    // Unknown ids are only reported; they do not stop the others.
    if (!known(id)) g_variant_builder_add(&errors, "i", id);
  }
  // Called once for the whole group, however many ids it names, since there is one menu to bring
  // up to date.
  host_menu(HostMenu::about_to_show);
  // The list of menus needing an update is always empty, for the same reason about_to_show answers
  // FALSE. An array without children needs its element type spelled out.
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                g_variant_builder_end(&errors)));
}

}  // namespace brisel::platform::linux_backend
