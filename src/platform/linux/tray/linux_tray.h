#pragma once
// The tray on Linux: one menu model shown in whichever way the desktop can show it, never in two
// at once.
//   - A StatusNotifierWatcher is on the session bus (KDE Plasma, LXQt, XFCE, waybar, …): the
//     StatusNotifierItem with its D-Bus menu, registered with the watcher.
//   - No watcher, on X11: the XEmbed icon, which docks in a system tray (trayer, i3bar, …) as soon
//     as one is there.
//   - Neither: nothing shows the item; has_host() says so.
// A watcher that appears later takes over from the XEmbed icon, and the XEmbed icon comes back
// when the watcher leaves. UI thread only, like every *_impl.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/tray/dbus_menu.h"
#include "platform/linux/tray/gtk_tray_menu.h"
#include "platform/linux/tray/menu_model.h"
#include "platform/linux/tray/status_notifier_item.h"
#include "platform/linux/tray/watcher_registration.h"
#include "platform/linux/tray/xembed_tray_icon.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

class LinuxTray final : public Tray {
 public:
  static constexpr char kMenuPath[] = "/MenuBar";

  static Result<std::shared_ptr<LinuxTray>> create(std::shared_ptr<UiThread> ui,
                                                   GDBusConnection* connection,
                                                   std::string bus_name, const TrayConfig& config,
                                                   MenuClickHandler on_click);
  ~LinuxTray() override;

  std::shared_ptr<MenuItem> item(std::string_view id) const override;
  bool has_host() const override;

 protected:
  void set_tooltip_impl(std::string text) override;
  void set_title_impl(std::optional<std::string> title) override;

 private:
  LinuxTray(std::shared_ptr<UiThread> ui, const TrayConfig& config, MenuClickHandler on_click);

  // The toolkit's menu, made on first use; null without a display.
  GtkTrayMenu* gtk_menu();
  bool open_menu_at(int x, int y);
  void on_watcher(bool present);

  std::shared_ptr<MenuModel> model_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  MenuClickHandler on_click_;
  std::vector<Image> icons_;
  std::vector<Image> attention_icons_;
  std::string tooltip_;
  bool attention_ = false;

  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<GtkTrayMenu> gtk_menu_;
  std::unique_ptr<XembedTrayIcon> xembed_;
  std::unique_ptr<WatcherRegistration> watcher_;
};

}  // namespace brisel::platform::linux_backend
