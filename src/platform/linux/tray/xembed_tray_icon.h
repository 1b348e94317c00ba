#pragma once
// The tray icon for X11 system trays that speak only XEmbed (trayer, i3bar, polybar, older
// panels): the toolkit's status icon, which docks in whatever tray owns _NET_SYSTEM_TRAY_S<n>,
// now or when one appears later. It shows the same artwork (the attention variant while the item
// needs attention), the tooltip, and the tray's menu on a click. X11 and UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace brisel::platform::linux_backend {

class GtkTrayMenu;

class XembedTrayIcon {
 public:
  // False when the display is not an X11 display: there is no system tray to dock in.
  static bool supported();

  XembedTrayIcon(const std::vector<Image>& icons, const std::vector<Image>& attention_icons,
                 const std::string& tooltip, bool attention, GtkTrayMenu& menu);
  ~XembedTrayIcon();
  XembedTrayIcon(const XembedTrayIcon&) = delete;
  XembedTrayIcon& operator=(const XembedTrayIcon&) = delete;

  void set_tooltip(const std::string& tooltip);
  void set_attention(bool attention);
  // True while a system tray shows the icon.
  bool embedded() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brisel::platform::linux_backend
