#pragma once
// The tray's menu as data: the entries in order and the views that show it (the D-Bus menu that
// panels read, the toolkit's own menu), each told of every change. UI thread only: the item
// handles change it through MenuItem's *_impl methods, which run there.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace brisel::platform {

class MenuModel {
 public:
  enum class Change { text, enabled, checked };
  using Observer = std::function<void(std::size_t index, Change change)>;

  explicit MenuModel(std::vector<MenuEntry> entries) : entries_(std::move(entries)) {}

  const std::vector<MenuEntry>& entries() const { return entries_; }

  // Each change that alters the entry is passed to every observer, in the order they came.
  void set_text(std::size_t index, std::string text);
  void set_enabled(std::size_t index, bool enabled);
  void set_checked(std::size_t index, bool checked);  // check items only

  // The id of the entry at `index` when it is an enabled item: the only entries a click acts on.
  std::optional<std::string> clickable(std::size_t index) const;

  // Returns a key for unobserve.
  int observe(Observer observer);
  void unobserve(int key);

 private:
  void notify(std::size_t index, Change change) const;

  std::vector<MenuEntry> entries_;
  std::vector<std::pair<int, Observer>> observers_;
  int next_key_ = 1;
};

// The shared handles of the model's items (separators have none), in menu order.
std::vector<std::shared_ptr<MenuItem>> make_menu_items(std::shared_ptr<UiThread> ui,
                                                       std::shared_ptr<MenuModel> model);

}  // namespace brisel::platform
