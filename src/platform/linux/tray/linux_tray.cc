#include "platform/linux/tray/linux_tray.h"

#include <gtk/gtk.h>

#include "platform/linux/toolkit/activation_token.h"
#include "platform/linux/toolkit/own_icons.h"

namespace brisel::platform::linux_backend {
namespace {

// The theme icon's name when the desktop's icon theme holds it; otherwise empty, and panels draw
// the pixmaps. Without a display there is no theme to ask.
std::string theme_icon_name(const std::string& name) {
  if (name.empty() || gdk_display_get_default() == nullptr) return {};
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  return theme != nullptr && gtk_icon_theme_has_icon(theme, name.c_str()) ? name : std::string();
}

bool is_warning(const std::optional<std::string>& title) {
  return title.has_value() && !title->empty();
}

}  // namespace

LinuxTray::LinuxTray(std::shared_ptr<UiThread> ui, const TrayConfig& config,
                     MenuClickHandler on_click)
    : Tray(ui),
      model_(std::make_shared<MenuModel>(config.menu)),
      items_(make_menu_items(ui, model_)),
      on_click_(std::move(on_click)),
      on_menu_opening_(config.on_menu_opening),
      icons_(config.icons),
      attention_icons_(config.attention_icons.empty() ? config.icons : config.attention_icons),
      tooltip_(config.tooltip),
      attention_(is_warning(config.title)) {}

Result<std::shared_ptr<LinuxTray>> LinuxTray::create(
    std::shared_ptr<UiThread> ui, GDBusConnection* connection, const TrayConfig& config,
    MenuClickHandler on_click, std::optional<std::filesystem::path> resource_dir) {
  if (config.icons.empty()) return Error{"tray icon: no image"};
  auto icons = argb32_pixmaps(config.icons);
  auto attention_icons =
      argb32_pixmaps(config.attention_icons.empty() ? config.icons : config.attention_icons);
  if (!icons || !attention_icons) {
    return Error{"tray icon: an image is empty or its size does not match its pixels"};
  }

  std::shared_ptr<LinuxTray> tray(new LinuxTray(ui, config, std::move(on_click)));
  LinuxTray* self = tray.get();
  // Clicks reach the program through the tray, which outlives both menus.
  DbusMenu::ClickHandler click = [self](const std::string& id, std::uint32_t time) {
    self->clicked(id, time);
  };
  auto menu = DbusMenu::export_menu(connection, kMenuPath, tray->model_, std::move(click),
                                    [self](DbusMenu::HostMenu what) { self->on_host_menu(what); });
  if (!menu) return Error{menu.error()};
  tray->dbus_menu_ = std::move(menu.value());

  StatusNotifierItemConfig item;
  item.id = config.id;
  item.title = config.app_title;
  item.icons = std::move(*icons);
  item.attention_icons = std::move(*attention_icons);
  // The program's own icons first: a host that finds the name nowhere draws "image-missing"
  // rather than the pixmaps (Cinnamon), and the theme's copy can go while the program runs.
  if (auto own = own_icon_theme(resource_dir, config.icon_name)) {
    item.icon_name = config.icon_name;
    item.icon_theme_path = own->string();
  } else {
    item.icon_name = theme_icon_name(config.icon_name);
  }
  item.tooltip = config.tooltip;
  item.attention = is_warning(config.title);
  item.menu_path = kMenuPath;
  item.on_activate = [self](int x, int y) { self->on_activate(x, y); };
  item.on_activation_token = [self](std::string token) {
    self->token_ = std::move(token);
    self->token_at_ = g_get_monotonic_time();
  };
  auto exported = StatusNotifierItem::create(connection, std::move(item));
  if (!exported) return Error{exported.error()};
  tray->item_ = std::move(exported.value());

  tray->watcher_ =
      std::make_unique<WatcherRegistration>(connection, StatusNotifierItem::kItemPath,
                                            [self](bool present) { self->on_watcher(present); });
  return tray;
}

LinuxTray::~LinuxTray() {
  own_menu_.cancel();
  watcher_.reset();
  xembed_.reset();
  item_.reset();
  dbus_menu_.reset();
  gtk_menu_.reset();
}

std::shared_ptr<MenuItem> LinuxTray::item(std::string_view id) const {
  for (const auto& item : items_) {
    if (item->id() == id) return item;
  }
  return nullptr;
}

bool LinuxTray::has_host() const {
  return (watcher_ && watcher_->registered()) || (xembed_ && xembed_->embedded());
}

void LinuxTray::set_tooltip_impl(std::string text) {
  if (xembed_) xembed_->set_tooltip(text);
  item_->set_tooltip(text);
  tooltip_ = std::move(text);
}

void LinuxTray::set_title_impl(std::optional<std::string> title) {
  attention_ = is_warning(title);
  if (xembed_) xembed_->set_attention(attention_);
  item_->set_attention(attention_);
}

GtkTrayMenu* LinuxTray::gtk_menu() {
  if (!gtk_menu_ && gdk_display_get_default() != nullptr) {
    gtk_menu_ = std::make_unique<GtkTrayMenu>(
        model_, [this](const std::string& id) { clicked(id); }, [this] { menu_opening(); });
  }
  return gtk_menu_.get();
}

void LinuxTray::on_activate(int x, int y) {
  // A host that shows the exported menu itself does so on the error Activate got (Plasma), or
  // showed it on the first click of a double click (GNOME): then the program opens nothing.
  const bool host_menu_recent =
      host_menu_shown_at_ != 0 &&
      g_get_monotonic_time() - host_menu_shown_at_ < kHostMenuRecentMs * 1000;
  if (host_menu_open_ || host_menu_recent) return;
  GtkTrayMenu* menu = gtk_menu();
  if (menu == nullptr || menu->is_open()) return;  // never a second menu over the first
  own_menu_.start(kHostMenuWaitMs, [this, x, y] {
    if (gtk_menu_ && !gtk_menu_->is_open()) gtk_menu_->popup_for_click(x, y);
  });
}

void LinuxTray::on_host_menu(DbusMenu::HostMenu what) {
  if (what == DbusMenu::HostMenu::closed) {
    host_menu_open_ = false;
    return;
  }
  if (!host_menu_open_) menu_opening();  // about to show, or opened
  host_menu_open_ = host_menu_open_ || what == DbusMenu::HostMenu::opened;
  host_menu_shown_at_ = g_get_monotonic_time();
  own_menu_.cancel();  // the host shows the menu: the program's own stays closed
}

void LinuxTray::menu_opening() {
  if (on_menu_opening_) on_menu_opening_();
}

void LinuxTray::clicked(const std::string& id, std::uint32_t time) {
  std::string token;
  if (!token_.empty() && g_get_monotonic_time() - token_at_ < kTokenLifetimeMs * 1000) {
    token = token_;
  }
  token_.clear();  // a token serves one action
  // No token, but the host's time of the click (xapp-sn-watcher on Cinnamon): on X11 that time is
  // what lets the window manager bring the window forward for the click.
  if (token.empty()) token = x11_time_token(time);
  with_activation_token(token, [this, &id] {
    if (on_click_) on_click_(id);
  });
}

void LinuxTray::on_watcher(bool present) {
  host_menu_open_ = false;  // a menu of a host that left, or of one before it
  if (present) {
    // The panel's item takes over: the XEmbed icon goes before the item registers.
    xembed_.reset();
    return;
  }
  if (xembed_ || !XembedTrayIcon::supported() || gtk_menu() == nullptr) return;
  xembed_ =
      std::make_unique<XembedTrayIcon>(icons_, attention_icons_, tooltip_, attention_, *gtk_menu());
}

}  // namespace brisel::platform::linux_backend
