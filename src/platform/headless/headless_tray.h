#pragma once
// The headless backend's tray: its tooltip, its title and its menu (the shared menu model), with
// a host that a test lets come and go, and a menu that a test opens and clicks.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu_model.h"
#include "platform/platform.h"

namespace brisel::platform::headless {

class HeadlessTray final : public Tray {
 public:
  HeadlessTray(std::shared_ptr<UiThread> ui, const TrayConfig& config, MenuClickHandler on_click);

  bool has_host() const override;
  std::shared_ptr<MenuItem> item(std::string_view id) const override;

  // UI thread: the user opens the menu / clicks the item `id`. A click on a disabled item, a
  // separator or an unknown id does nothing, as on a desktop; true when it reached the program.
  void open_menu();
  bool click(std::string_view id);

  // Any thread.
  void set_host(bool hosted);
  std::string tooltip() const;
  std::optional<std::string> title() const;
  std::vector<MenuEntry> entries() const;  // UI thread

 protected:
  void set_tooltip_impl(std::string text) override;
  void set_title_impl(std::optional<std::string> title) override;

 private:
  std::shared_ptr<MenuModel> model_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::function<void()> on_menu_opening_;
  MenuClickHandler on_click_;
  mutable std::mutex mutex_;
  bool hosted_ = true;
  std::string tooltip_;
  std::optional<std::string> title_;
};

}  // namespace brisel::platform::headless
