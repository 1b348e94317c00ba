#pragma once
// The tray on Linux: one menu model shown in whichever way the desktop can show it, never in two
// at once.
//   - A StatusNotifierWatcher is on the session bus (KDE Plasma, LXQt, XFCE, waybar, …): the
//     StatusNotifierItem with its D-Bus menu, registered with the watcher.
//   - No watcher, on X11: the XEmbed icon, which docks in a system tray (trayer, i3bar, …) as soon
//     as one is there.
//   - Neither: nothing shows the item; has_host() says so.
// A watcher that appears later takes over from the XEmbed icon, and the XEmbed icon comes back
// when the watcher leaves. has_host() is true only while the watcher lists the item or the
// XEmbed icon is docked. One menu per click: a host that shows the exported menu itself is left
// to it, and the program opens its own menu only for a host that asked it to act and showed none.
// UI thread only, like every *_impl.

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/toolkit/glib_source.h"
#include "platform/linux/tray/dbus_menu.h"
#include "platform/linux/tray/gtk_tray_menu.h"
#include "platform/linux/tray/status_notifier_item.h"
#include "platform/linux/tray/watcher_registration.h"
#include "platform/linux/tray/xembed_tray_icon.h"
#include "platform/menu_model.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

class LinuxTray final : public Tray {
 public:
  static constexpr char kMenuPath[] = "/MenuBar";
  // After Activate, how long the program waits for the host to show the exported menu before it
  // opens its own; and how long after the host's menu was shown an Activate (the second click of
  // a double click) opens nothing.
  static constexpr guint kHostMenuWaitMs = 400;
  static constexpr std::int64_t kHostMenuRecentMs = 1000;
  // How long an activation token from the host waits for the action that shows the window.
  static constexpr std::int64_t kTokenLifetimeMs = 30000;

  static Result<std::shared_ptr<LinuxTray>> create(
      std::shared_ptr<UiThread> ui, GDBusConnection* connection, const TrayConfig& config,
      MenuClickHandler on_click, std::optional<std::filesystem::path> resource_dir);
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
  void on_activate(int x, int y);
  void on_host_menu(DbusMenu::HostMenu what);
  void on_watcher(bool present);
  // A click on an entry of either menu: the action runs with the host's activation token offered.
  // A click on an entry; `time` is the host's time of the event (0: none), which stands in for an
  // activation token on X11 when the host handed over none.
  void clicked(const std::string& id, std::uint32_t time = 0);
  // The menu is about to open, a host's or the program's own.
  void menu_opening();

  std::shared_ptr<MenuModel> model_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  MenuClickHandler on_click_;
  std::function<void()> on_menu_opening_;
  std::vector<Image> icons_;
  std::vector<Image> attention_icons_;
  std::string tooltip_;
  bool attention_ = false;

  bool host_menu_open_ = false;
  std::int64_t host_menu_shown_at_ = 0;  // monotonic, microseconds; 0 for never
  GlibSource own_menu_;                  // opens the program's menu unless the host shows one
  std::string token_;                    // the host's activation token, until used or stale
  std::int64_t token_at_ = 0;

  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<GtkTrayMenu> gtk_menu_;
  std::unique_ptr<XembedTrayIcon> xembed_;
  std::unique_ptr<WatcherRegistration> watcher_;
};

}  // namespace brisel::platform::linux_backend
