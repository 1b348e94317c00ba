#pragma once
// The tray's menu, exported as a com.canonical.dbusmenu object: a flat list of items and
// separators under the root item 0. Panels read its layout and send clicks through Event.
// Everything here runs on the UI thread: the object is registered from it, so GDBus calls its
// handlers there, and the item handles change it only through MenuItem's *_impl methods.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

struct MenuModel;

class DbusMenu {
 public:
  static Result<std::unique_ptr<DbusMenu>> export_menu(GDBusConnection* connection, std::string path,
                                                       const std::vector<MenuEntry>& entries,
                                                       std::shared_ptr<UiThread> ui,
                                                       MenuClickHandler on_click);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& path() const;
  // The shared handle of an item, or null for an unknown id or a separator.
  std::shared_ptr<MenuItem> item(std::string_view id) const;

 private:
  DbusMenu(std::shared_ptr<MenuModel> model, MenuClickHandler on_click);

  static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                             const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                                   const gchar* interface_name, const gchar* property_name, GError** error,
                                   gpointer self);
  void handle_method(const gchar* method_name, GVariant* parameters, GDBusMethodInvocation* invocation);

  std::shared_ptr<MenuModel> model_;
  std::vector<std::shared_ptr<MenuItem>> items_;  // one per entry that is not a separator
  MenuClickHandler on_click_;
  guint registration_ = 0;
};

}  // namespace brisel::platform::linux_backend
