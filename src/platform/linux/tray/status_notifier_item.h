#pragma once
// The tray icon as an org.kde.StatusNotifierItem on the session bus, with its menu exported as
// com.canonical.dbusmenu. The panel draws the icon, shows the tooltip, puts the title beside the
// icon (the Ayatana label) and opens the menu on a click. State lives on the UI thread; each
// change is announced with the protocol's signal so panels read it again.

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tray/dbus_menu.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/tray/watcher_registration.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

class StatusNotifierItem final : public Tray {
 public:
  static constexpr char kItemPath[] = "/StatusNotifierItem";
  static constexpr char kMenuPath[] = "/MenuBar";

  // UI thread. Exports the item and its menu on `connection` and starts registering with the
  // panel under `bus_name`.
  static Result<std::shared_ptr<StatusNotifierItem>> create(std::shared_ptr<UiThread> ui,
                                                            GDBusConnection* connection,
                                                            std::string bus_name, const TrayConfig& config,
                                                            MenuClickHandler on_click);
  ~StatusNotifierItem() override;

  std::shared_ptr<MenuItem> item(std::string_view id) const override;

 protected:
  void set_tooltip_impl(std::string text) override;
  void set_title_impl(std::optional<std::string> title) override;

 private:
  StatusNotifierItem(std::shared_ptr<UiThread> ui, GDBusConnection* connection, const TrayConfig& config,
                     std::vector<std::uint8_t> icon);

  static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                             const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                                   const gchar* interface_name, const gchar* property_name, GError** error,
                                   gpointer self);
  GVariant* property(std::string_view name) const;
  GVariant* icon_pixmap() const;
  void emit(const char* signal, GVariant* parameters) const;

  GObjectPtr<GDBusConnection> connection_;
  std::string id_;
  std::string app_title_;
  int icon_width_;
  int icon_height_;
  std::vector<std::uint8_t> icon_argb_;
  std::string tooltip_;
  std::string label_;  // the title beside the icon; empty for none

  guint registration_ = 0;
  std::unique_ptr<DbusMenu> menu_;
  std::unique_ptr<WatcherRegistration> watcher_;
};

}  // namespace brisel::platform::linux_backend
