#pragma once
// The tray's menu, exported as a com.canonical.dbusmenu object: a flat list of items and
// separators under the root item 0 (entry i of the model is item i + 1). Panels read its layout
// and send clicks through Event. Everything here runs on the UI thread: the object is registered
// from it, so GDBus calls its handlers there, and the model changes only there.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/menu_model.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

class PropertyFilter;

class DbusMenu {
 public:
  // What a host does with the exported menu, as it tells the menu: about to show it
  // (AboutToShow), opened it or closed it (the root's "opened" and "closed" events).
  enum class HostMenu { about_to_show, opened, closed };
  using HostMenuHandler = std::function<void(HostMenu)>;
  // A click on an entry, with the time the host gives the event (on X11 the X server's time of
  // the click; 0 when it gives none).
  using ClickHandler = std::function<void(const std::string& id, std::uint32_t time)>;

  static Result<std::unique_ptr<DbusMenu>> export_menu(GDBusConnection* connection,
                                                       std::string path,
                                                       std::shared_ptr<MenuModel> model,
                                                       ClickHandler on_click,
                                                       HostMenuHandler on_host_menu = nullptr);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& path() const { return path_; }

 private:
  DbusMenu(GDBusConnection* connection, std::string path, std::shared_ptr<MenuModel> model,
           ClickHandler on_click, HostMenuHandler on_host_menu);
  void host_menu(HostMenu what) const;

  const MenuEntry* find(std::int32_t dbus_id) const;
  bool known(std::int32_t dbus_id) const;
  GVariant* layout(std::int32_t dbus_id, std::int32_t depth, const PropertyFilter& filter) const;
  GVariant* properties(std::int32_t dbus_id, const PropertyFilter& filter) const;
  void announce(std::size_t index, MenuModel::Change change);

  static void on_method_call(GDBusConnection* connection, const gchar* sender,
                             const gchar* object_path, const gchar* interface_name,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender,
                                   const gchar* object_path, const gchar* interface_name,
                                   const gchar* property_name, GError** error, gpointer self);
  // Runs the member that serves `method_name`; an unknown method gets UnknownMethod.
  void handle_method(const gchar* method_name, GVariant* parameters,
                     GDBusMethodInvocation* invocation);
  // One member per method of the interface, each answering its invocation.
  void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation);
  void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation);
  void get_property(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event_group(GVariant* parameters, GDBusMethodInvocation* invocation);
  void about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation);
  void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation);
  std::optional<std::string> clickable(std::int32_t dbus_id, const gchar* event_id) const;

  GObjectPtr<GDBusConnection> connection_;
  std::string path_;
  std::shared_ptr<MenuModel> model_;
  ClickHandler on_click_;
  HostMenuHandler on_host_menu_;
  std::uint32_t revision_ = 1;  // raised with every change a panel must lay out again
  int observer_ = 0;
  guint registration_ = 0;
};

}  // namespace brisel::platform::linux_backend
