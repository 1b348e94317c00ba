/*
 * Keeps a tray icon's state in memory and plays the user's part on its menu. The menu items and
 * click() work on one shared MenuModel. The mutex covers only the tooltip, the title and the host
 * flag; the model is read without it, so menu calls belong on the UI thread.
 */
#include "platform/headless/headless_tray.h"

#include <utility>

#include "platform/headless/headless_app.h"

namespace brisel::platform {

// The headless backend's tray: held by its application, where a test finds it.
Result<std::shared_ptr<Tray>> create_tray(App& app, const TrayConfig& config,
                                          MenuClickHandler on_click) {
  auto* headless = dynamic_cast<headless::HeadlessApp*>(&app);
  if (headless == nullptr) return Error{"tray icon: not a headless application"};
  // Icons are required here although the tray keeps none of them.
  if (config.icons.empty()) return Error{"tray icon: no icon"};
  auto tray =
      std::make_shared<headless::HeadlessTray>(app.shared_from_this(), config, std::move(on_click));
  // The application takes only a weak reference, so the caller must hold on to the returned
  // pointer for the tray to stay alive.
  headless->adopt_tray(tray);
  return std::shared_ptr<Tray>(std::move(tray));
}

}  // namespace brisel::platform

namespace brisel::platform::headless {

// items_ is built from model_, which works because model_ is declared first; swapping the two
// members would pass an empty pointer.
HeadlessTray::HeadlessTray(std::shared_ptr<UiThread> ui, const TrayConfig& config,
                           MenuClickHandler on_click)
    : Tray(ui),
      model_(std::make_shared<MenuModel>(config.menu)),
      items_(make_menu_items(ui, model_)),
      on_menu_opening_(config.on_menu_opening),
      on_click_(std::move(on_click)),
      tooltip_(config.tooltip),
      title_(config.title) {}

bool HeadlessTray::has_host() const {
  std::lock_guard lock(mutex_);
  return hosted_;
}

void HeadlessTray::set_host(bool hosted) {
  std::lock_guard lock(mutex_);
  hosted_ = hosted;
}

std::shared_ptr<MenuItem> HeadlessTray::item(std::string_view id) const {
  for (const auto& item : items_) {
    if (item->id() == id) return item;
  }
  return nullptr;
}

void HeadlessTray::open_menu() {
  if (on_menu_opening_) on_menu_opening_();
}

bool HeadlessTray::click(std::string_view id) {
  const auto& entries = model_->entries();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (entries[index].id != id) continue;
    // Yields nothing when the entry can't be clicked. The id is held in a string of its own, and
    // `entries` is not touched after the handler returns, so the handler may change the menu.
    const std::optional<std::string> clicked = model_->clickable(index);
    if (!clicked || !on_click_) return false;
    on_click_(*clicked);
    return true;
  }
  return false;
}

std::vector<MenuEntry> HeadlessTray::entries() const {
  return model_->entries();
}

std::string HeadlessTray::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::optional<std::string> HeadlessTray::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

void HeadlessTray::set_tooltip_impl(std::string text) {
  std::lock_guard lock(mutex_);
  tooltip_ = std::move(text);
}

void HeadlessTray::set_title_impl(std::optional<std::string> title) {
  std::lock_guard lock(mutex_);
  title_ = std::move(title);
}

}  // namespace brisel::platform::headless
